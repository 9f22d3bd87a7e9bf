package com.example.hello;

import jakarta.annotation.PreDestroy;
import org.slf4j.Logger;
import org.slf4j.LoggerFactory;
import org.springframework.boot.SpringApplication;
import org.springframework.boot.autoconfigure.SpringBootApplication;
import org.springframework.web.bind.annotation.GetMapping;
import org.springframework.web.bind.annotation.RestController;

/** A small web service: GET / answers a greeting; a stop is logged once the context closes. */
@SpringBootApplication
@RestController
public class HelloApplication {
    private static final Logger log = LoggerFactory.getLogger(HelloApplication.class);

    @GetMapping("/")
    public String hello() {
        return "Hello from a Windows service";
    }

    @PreDestroy
    public void stopped() {
        log.info("HelloApplication stopped cleanly");
    }

    public static void main(String[] args) {
        SpringApplication.run(HelloApplication.class, args);
    }
}
