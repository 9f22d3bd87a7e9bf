package dev.veltrix.core;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

public class HostTest {
    /** Hosts as Java names them (os.name, os.arch), and the packer each gets; empty: none. */
    @ParameterizedTest
    @CsvSource({
        "Linux, amd64, linux-x64/veltrix",
        "Linux, x86_64, linux-x64/veltrix",
        "Windows 11, amd64, windows-x64/veltrix.exe",
        "Windows Server 2022, amd64, windows-x64/veltrix.exe",
        "Windows 10, x86, windows-x64/veltrix.exe",
        "Windows 11, aarch64, windows-x64/veltrix.exe",
        "Linux, aarch64, ''",
        "Linux, i386, ''",
        "Mac OS X, x86_64, ''",
        "Mac OS X, aarch64, ''",
        "FreeBSD, amd64, ''",
    })
    void picksThePackerThatRunsOnTheHost(String osName, String osArch, String packer) {
        assertEquals(packer.isEmpty() ? null : packer, Host.packerFor(osName, osArch));
    }

    @ParameterizedTest
    @CsvSource({"Mac OS X, aarch64", "Linux, aarch64"})
    void elsewhereTheLineNamesTheHost(String osName, String osArch) {
        String line = Host.noPackerLine(osName, osArch);
        assertTrue(line.contains(osName + " " + osArch), line);
        assertTrue(!line.contains("\n"), line);
    }

    @ParameterizedTest
    @CsvSource({"Windows 11, true", "Windows Server 2022, true", "Linux, false", "Mac OS X, false", "FreeBSD, false"})
    void theWebAssemblyPackerIsRefusedOnlyWhereItCannotReadThePaths(String osName, boolean refused) {
        String line = Host.noWasmLine(osName, "-Dveltrix.packer");
        assertEquals(refused, line != null, line);
        if (refused) assertTrue(line.startsWith("veltrix: -Dveltrix.packer=wasm: ") && line.contains(osName), line);
    }
}
