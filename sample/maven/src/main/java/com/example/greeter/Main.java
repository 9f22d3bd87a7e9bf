package com.example.greeter;

import org.apache.commons.lang3.StringUtils;

/** Greets through commons-lang3, the sample's one dependency. */
public final class Main {
    public static void main(String[] args) {
        String name = args.length > 0 ? String.join(" ", args) : "world";
        System.out.println("Hello, " + StringUtils.capitalize(name) + ", from "
                + StringUtils.reverse("xirtleV") + " and commons-lang3");
    }
}
