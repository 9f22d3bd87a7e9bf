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
        // Windows on ARM runs x64 programs, and a 32-bit JVM runs on a 64-bit Windows: the WebAssembly
        // packer, which reads paths as POSIX does, is no choice there.
        if (os.startsWith("windows")) return "windows-x64/veltrix.exe";
        if (x64 && os.equals("linux")) return "linux-x64/veltrix";
        return null;
    }

    /**
     * The one line that fails a build that asks for the WebAssembly packer on a host where it cannot read
     * the build's paths (Windows: drive letters and backslashes), or null where it runs.
     */
    public static String noWasmLine(String osName, String switchName) {
        if (!osName.toLowerCase(Locale.ROOT).startsWith("windows")) return null;
        return "veltrix: " + switchName + "=wasm: the WebAssembly packer reads POSIX paths and does not run on "
                + osName + "; leave it out to pack with the plugin's Windows packer";
    }

    /** The one line that fails a build that asks for the native packer on a host without one. */
    public static String noPackerLine(String osName, String osArch) {
        return "veltrix: -Dveltrix.packer=native: the plugin carries native packers for Linux x64 and Windows"
                + " only, and this build host is " + osName + " " + osArch + "; leave it out to pack with the"
                + " WebAssembly packer";
    }
}
