package dev.veltrix.maven;

import java.util.Locale;

/** Which of the carried packers runs on the build host. */
final class Host {
    private Host() {}

    /**
     * The packer's path among the carried binaries for a host, as Java names it
     * ({@code os.name}, {@code os.arch}), or null when none runs there.
     */
    static String packerFor(String osName, String osArch) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        boolean x64 = arch.equals("amd64") || arch.equals("x86_64") || arch.equals("x64");
        if (!x64) return null;
        if (os.equals("linux")) return "linux-x64/veltrix";
        if (os.startsWith("windows")) return "windows-x64/veltrix.exe";
        return null;
    }

    /** The one line that fails the build on a host without a packer. */
    static String noPackerLine(String osName, String osArch) {
        return "veltrix-maven-plugin carries packers for Linux x64 and Windows x64 only, and this build host is "
                + osName + " " + osArch + "; build the .exe on one of those";
    }
}
