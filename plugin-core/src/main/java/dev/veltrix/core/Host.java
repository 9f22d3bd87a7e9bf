package dev.veltrix.core;

import java.util.Locale;

/** Which of the carried native packers runs on the build host. */
public final class Host {
    private Host() {}

    /**
     * The packer's path among the carried binaries for a host, as Java names it
     * ({@code os.name}, {@code os.arch}), or null when none runs there.
     */
    public static String packerFor(String osName, String osArch) {
        String os = osName.toLowerCase(Locale.ROOT);
        String arch = osArch.toLowerCase(Locale.ROOT);
        boolean x64 = arch.equals("amd64") || arch.equals("x86_64") || arch.equals("x64");
        if (!x64) return null;
        if (os.equals("linux")) return "linux-x64/veltrix";
        if (os.startsWith("windows")) return "windows-x64/veltrix.exe";
        return null;
    }

    /** The one line that fails a build that asks for the native packer on a host without one. */
    public static String noPackerLine(String osName, String osArch) {
        return "veltrix: -Dveltrix.packer=native: the plugin carries native packers for Linux x64 and Windows x64"
                + " only, and this build host is " + osName + " " + osArch + "; leave it out to pack with the"
                + " WebAssembly packer";
    }
}
