package vxtest;

import java.io.File;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;

/** A test application driven by its arguments, run by the launcher under test.
 *  Each argument is one action, done in order:
 *    report=PATH    write arguments and properties to PATH (UTF-8)
 *    out=TEXT       print TEXT on System.out;  err=TEXT on System.err
 *    exit=N         System.exit(N)
 *    throw          throw an exception out of main
 *    sleep=MS       sleep
 *    window=MS      show a window for MS milliseconds from a non-daemon thread
 *    stopfile=PATH  wait until PATH exists, then return (a service's stop call
 *                   creates it by calling main with "touch=PATH")
 *    touch=PATH     create PATH and return at once
 *    linger=PATH    start a non-daemon thread that runs until PATH exists, and
 *                   go on: main returns while it runs, as a server's does
 *    crash          end the JVM with a fatal error (a write to address 0)
 *    seen=PATH      create PATH.seen when PATH exists (a file-name test from Java)
 *    in             read one line of System.in and print "read=LINE" on System.out
 *    hook=TEXT      print TEXT on System.out from a shutdown hook
 *    chatter        start daemon threads that print on System.out without pause
 *    splash=PATH    write to PATH what SplashScreen.getSplashScreen() gives (its
 *                   size and image URL, or null); draw on it and close it
 *    splashlook=PATH  the same, leaving the splash open
 *    lines=N        print "out I xx..." on System.out and "err I xx..." on
 *                   System.err, I from 0 to N-1, from two threads at once
 *    resource=NAME,PATH  copy the class-path resource NAME to PATH
 *    native=DIR,NAME,PATH  System.load DIR\vx_helper.dll, then the JNI library
 *                   DIR\vx_native.dll that imports it (the way an application
 *                   ships a JNI library and its neighbour); write to PATH its
 *                   answer and where a library named only NAME is loaded from
 */
public final class Probe {
    public static void main(String[] args) throws Exception {
        // -Dprobe.stamp=PATH: the wall-clock time main was reached, in ms,
        // written first of all (start-up benchmarks).
        String stamp = System.getProperty("probe.stamp");
        if (stamp != null) {
            try (java.io.FileOutputStream file = new java.io.FileOutputStream(stamp)) {
                file.write(Long.toString(System.currentTimeMillis()).getBytes(StandardCharsets.US_ASCII));
            }
        }
        // -Dprobe.report=PATH: report before anything else, whatever the arguments.
        String early = System.getProperty("probe.report");
        if (early != null) report(early, args);
        for (String a : args) {
            String value = a.contains("=") ? a.substring(a.indexOf('=') + 1) : "";
            if (a.startsWith("report=")) {
                report(value, args);
            } else if (a.startsWith("out=")) {
                System.out.println(value);
            } else if (a.startsWith("err=")) {
                System.err.println(value);
            } else if (a.startsWith("exit=")) {
                System.exit(Integer.parseInt(value));
            } else if (a.equals("throw")) {
                throw new IllegalStateException("probe failure on request");
            } else if (a.startsWith("sleep=")) {
                Thread.sleep(Long.parseLong(value));
            } else if (a.startsWith("window=")) {
                Window.show(Long.parseLong(value));
            } else if (a.startsWith("stopfile=")) {
                while (!new File(value).exists()) Thread.sleep(100);
            } else if (a.startsWith("linger=")) {
                Thread server = new Thread(() -> {
                    try {
                        while (!new File(value).exists()) Thread.sleep(100);
                    } catch (InterruptedException e) {
                        Thread.currentThread().interrupt();
                    }
                }, "probe-server");
                server.start();
            } else if (a.equals("crash")) {
                Class<?> unsafe = Class.forName("sun.misc.Unsafe");
                java.lang.reflect.Field field = unsafe.getDeclaredField("theUnsafe");
                field.setAccessible(true);
                unsafe.getMethod("putAddress", long.class, long.class).invoke(field.get(null), 0L, 0L);
            } else if (a.startsWith("touch=")) {
                new File(value).createNewFile();
            } else if (a.equals("in")) {
                String line = new java.io.BufferedReader(new java.io.InputStreamReader(System.in)).readLine();
                System.out.println("read=" + line);
            } else if (a.startsWith("hookfile=")) {
                Runtime.getRuntime().addShutdownHook(new Thread(() -> {
                    try {
                        new File(value).createNewFile();
                    } catch (java.io.IOException e) {
                        throw new java.io.UncheckedIOException(e);
                    }
                }));
            } else if (a.startsWith("hook=")) {
                Runtime.getRuntime().addShutdownHook(new Thread(() -> System.out.println(value)));
            } else if (a.equals("chatter")) {
                // Several writers, so the pipe is never found empty.
                for (int t = 0; t < 4; t++) {
                    Thread chatter = new Thread(() -> {
                        StringBuilder text = new StringBuilder();
                        for (int i = 0; i < 500; i++) text.append("chatter ");
                        String line = text.toString();
                        for (long i = 0; ; i++) System.out.println(i + " " + line);
                    });
                    chatter.setDaemon(true);
                    chatter.start();
                }
                Thread.sleep(500);
            } else if (a.startsWith("lines=")) {
                // N numbered lines of varied length on each stream, written
                // at once from two threads.
                int count = Integer.parseInt(value);
                Thread err = new Thread(() -> writeLines(System.err, "err", count));
                err.start();
                writeLines(System.out, "out", count);
                err.join();
            } else if (a.startsWith("splash=") || a.startsWith("splashlook=")) {
                // What SplashScreen gives the application; a splash there is
                // drawn on and closed, as an application does when ready
                // (splashlook= only looks, and leaves it open).
                java.awt.SplashScreen splash = java.awt.SplashScreen.getSplashScreen();
                String text = "splash=null\n";
                if (splash != null) {
                    java.awt.Dimension size = splash.getSize();
                    text = "splash=" + size.width + "x" + size.height + "\nurl=" + splash.getImageURL() + "\n";
                }
                if (splash != null && a.startsWith("splash=")) {
                    java.awt.Graphics2D g = splash.createGraphics();
                    g.setColor(java.awt.Color.RED);
                    g.fillRect(0, 0, 10, 10);
                    splash.update();
                    splash.close();
                    text += "closed=" + !splash.isVisible() + "\n";
                }
                publish(value, text.getBytes(StandardCharsets.UTF_8));
            } else if (a.startsWith("resource=")) {
                String[] parts = value.split(",", 2);
                try (java.io.InputStream in = Probe.class.getClassLoader().getResourceAsStream(parts[0])) {
                    publish(parts[1], in == null ? new byte[0] : readAll(in));
                }
            } else if (a.startsWith("native=")) {
                String[] parts = value.split(",", 3);
                System.load(parts[0] + File.separator + "vx_helper.dll");
                System.load(parts[0] + File.separator + "vx_native.dll");
                String text = "answer=" + Native.answer() + "\nlibrary=" + Native.whereIs(parts[1]) + "\n";
                publish(parts[2], text.getBytes(StandardCharsets.UTF_8));
            } else if (a.startsWith("seen=")) {
                if (new File(value).exists()) new File(value + ".seen").createNewFile();
            }
        }
    }

    static void writeLines(PrintStream stream, String name, int count) {
        for (int i = 0; i < count; i++) {
            StringBuilder line = new StringBuilder(name).append(' ').append(i).append(' ');
            for (int j = 0; j < (i * 7) % 50; j++) line.append('x');
            stream.println(line);
        }
    }

    static byte[] readAll(java.io.InputStream in) throws java.io.IOException {
        java.io.ByteArrayOutputStream bytes = new java.io.ByteArrayOutputStream();
        byte[] buffer = new byte[4096];
        for (int n; (n = in.read(buffer)) > 0; ) bytes.write(buffer, 0, n);
        return bytes.toByteArray();
    }

    static void report(String path, String[] args) throws Exception {
        StringBuilder b = new StringBuilder();
        b.append("argc=").append(args.length).append('\n');
        for (int i = 0; i < args.length; i++) b.append("arg").append(i).append('=').append(args[i]).append('\n');
        for (String p : new String[] {"user.dir", "veltrix.exe.path", "veltrix.csidl.appdata",
                "veltrix.csidl.local.appdata", "java.class.path", "probe.value", "sun.jnu.encoding",
                "file.encoding", "native.encoding", "sun.stdout.encoding", "stdout.encoding", "java.home", "java.vm.info"}) {
            b.append(p).append('=').append(System.getProperty(p)).append('\n');
        }
        publish(path, b.toString().getBytes(StandardCharsets.UTF_8));
    }

    // A report appears whole or not at all: a test that waits for the file
    // (a service's, say) must never read it half written.
    static void publish(String path, byte[] bytes) throws Exception {
        Path target = Paths.get(path);
        Path part = Paths.get(path + ".part");
        Files.write(part, bytes);
        Files.move(part, target, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
    }
}
