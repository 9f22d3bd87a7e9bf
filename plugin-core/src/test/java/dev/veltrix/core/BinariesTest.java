package dev.veltrix.core;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

public class BinariesTest {
    private static final String PACKER = "linux-x64/veltrix", STUB = "stubs/veltrix-x64.exe";

    /** A plugin's resources: a packer, a stub and their digests, as its build lays them out. */
    private static ClassLoader carrying(Path root) throws Exception {
        Path binaries = root.resolve("dev/veltrix/core/binaries");
        StringBuilder digests = new StringBuilder();
        for (String name : new String[] {PACKER, STUB}) {
            Path file = binaries.resolve(name);
            Files.createDirectories(file.getParent());
            Files.write(file, carried(name));
            StringBuilder hex = new StringBuilder();
            for (byte b : MessageDigest.getInstance("SHA-256").digest(carried(name))) {
                hex.append(String.format("%02x", b & 0xff));
            }
            digests.append(hex).append("  ").append(name).append('\n');
        }
        Files.write(binaries.resolve("binaries.sha256"), digests.toString().getBytes(StandardCharsets.UTF_8));
        return new URLClassLoader(new URL[] {root.toUri().toURL()}, null);
    }

    private static byte[] carried(String name) {
        return ("the real " + name).getBytes(StandardCharsets.UTF_8);
    }

    /**
     * What a build finds under target/veltrix/bin from an earlier one, changed by someone since: whatever it is,
     * the files used are the plugin's own, and a link is replaced, never written through.
     */
    @ParameterizedTest
    @CsvSource({
        "veltrix, replaced",
        "veltrix-x64.exe, replaced",
        "veltrix, link",
        "veltrix-x64.exe, link",
        "veltrix, none",
    })
    void usesOnlyTheBytesItCarries(String file, String change, @TempDir Path temp) throws Exception {
        ClassLoader loader = carrying(temp.resolve("plugin"));
        Path bin = temp.resolve("target/veltrix/bin");
        Binaries.place(bin, PACKER, loader);
        Path elsewhere = temp.resolve("elsewhere");
        Files.write(elsewhere, "someone else's".getBytes(StandardCharsets.UTF_8));
        if (change.equals("replaced")) {
            Files.write(bin.resolve(file), "planted".getBytes(StandardCharsets.UTF_8));
        } else if (change.equals("link")) {
            Files.delete(bin.resolve(file));
            Files.createSymbolicLink(bin.resolve(file), elsewhere);
        }
        Path packer = Binaries.place(bin, PACKER, loader);
        assertEquals(bin.resolve("veltrix"), packer);
        assertArrayEquals(carried(PACKER), Files.readAllBytes(packer));
        assertArrayEquals(carried(STUB), Files.readAllBytes(bin.resolve("veltrix-x64.exe")));
        assertFalse(Files.isSymbolicLink(bin.resolve(file)));
        assertEquals("someone else's", Files.readString(elsewhere));
    }

    @Test
    void aFileWrittenInPlaceReplacesALinkAtItsName(@TempDir Path temp) throws Exception {
        String name = "project.ini";
        Path elsewhere = temp.resolve("elsewhere");
        Files.write(elsewhere, "someone else's".getBytes(StandardCharsets.UTF_8));
        Files.createSymbolicLink(temp.resolve(name), elsewhere);
        Binaries.writeReplacing(temp.resolve(name), "[Launcher]\n".getBytes(StandardCharsets.UTF_8));
        assertFalse(Files.isSymbolicLink(temp.resolve(name)));
        assertEquals("[Launcher]\n", Files.readString(temp.resolve(name)));
        assertEquals("someone else's", Files.readString(elsewhere));
    }
}
