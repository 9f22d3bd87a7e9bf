package vxtest;

import java.lang.reflect.Field;

/**
 * What a main jar's manifest gives an application under java -jar: one
 * line on standard output per word of the command line. "reflect" reflects
 * into String (Add-Opens), "native=PATH,..." loads the libraries at the
 * paths in turn, the JNI library's neighbour first (Enable-Native-Access), "agent" tells whether the jar's
 * Launcher-Agent-Class ran before main.
 */
public final class Access {
    public static void main(String[] args) {
        for (String word : args) {
            if (word.equals("reflect")) {
                try {
                    Field value = String.class.getDeclaredField("value");
                    value.setAccessible(true);
                    System.out.println("reflect=opened");
                } catch (Exception e) {
                    // InaccessibleObjectException, which Java 8's API lacks
                    System.out.println("reflect=" + e.getClass().getSimpleName());
                }
            } else if (word.startsWith("native=")) {
                for (String path : word.substring(7).split(",")) System.load(path);
                System.out.println("native=" + Native.answer());
            } else if (word.equals("agent")) {
                System.out.println("agent=" + System.getProperty("vxtest.agent", "none"));
            }
        }
        System.out.flush();
    }
}
