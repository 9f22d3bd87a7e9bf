package vxtest;

import java.io.File;
import java.lang.reflect.Method;
import java.util.Arrays;

/** Runs another main class, then calls System.exit(0) once a file exists:
 *  how a benchmark stops an application under java.exe the way a service
 *  stop does (System.exit), from outside.
 *    vxtest.ExitOnFile PATH MAINCLASS [ARGS...] */
public final class ExitOnFile {
    public static void main(String[] args) throws Exception {
        final File stop = new File(args[0]);
        Thread watcher = new Thread(() -> {
            try {
                while (!stop.exists()) Thread.sleep(20);
            } catch (InterruptedException e) {
                return;
            }
            System.exit(0);
        }, "exit-on-file");
        watcher.setDaemon(true);
        watcher.start();
        Method main = Class.forName(args[1]).getMethod("main", String[].class);
        main.invoke(null, (Object) Arrays.copyOfRange(args, 2, args.length));
        watcher.join();
    }
}
