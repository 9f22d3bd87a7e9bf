package veltrix.sample;

/** The sample application that the shipped launcher names: says hello and
 *  shows what the launcher handed over. */
public final class Main {
    public static void main(String[] args) {
        System.out.println("Hello from Java " + System.getProperty("java.version")
                + " inside " + System.getProperty("veltrix.exe.path"));
        System.out.println("Working directory: " + System.getProperty("user.dir"));
        System.out.println("Arguments: " + String.join(" | ", args));
    }
}
