package dev.veltrix.core;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.jar.Attributes;
import java.util.jar.JarOutputStream;
import java.util.jar.Manifest;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The WebAssembly packer against the native one it is compiled from: the same inputs give the same bytes,
 * and a refusal the same line.
 */
class WasmPackerTest {
    private static final Path BINARIES = Paths.get(System.getProperty("veltrix.binaries", "../build/maven-binaries"));

    @TempDir Path work;

    /** The packer and its stubs in one folder, as the plugins lay them out. */
    private Path stubs() throws IOException {
        Path folder = Files.createDirectories(work.resolve("bin"));
        try (var listing = Files.list(BINARIES.resolve("stubs"))) {
            for (Path stub : (Iterable<Path>) listing::iterator) Files.copy(stub, folder.resolve(stub.getFileName()));
        }
        Path packer = Files.copy(BINARIES.resolve("linux-x64/veltrix"), folder.resolve("veltrix"));
        assertTrue(packer.toFile().setExecutable(true));
        return folder;
    }

    private Path jar(String name, String mainClass) throws IOException {
        Manifest manifest = new Manifest();
        manifest.getMainAttributes().put(Attributes.Name.MANIFEST_VERSION, "1.0");
        if (mainClass != null) manifest.getMainAttributes().put(Attributes.Name.MAIN_CLASS, mainClass);
        manifest.getMainAttributes().putValue("Add-Opens", "java.base/java.lang");
        Path jar = work.resolve(name);
        try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(jar), manifest)) {
            out.putNextEntry(new ZipEntry("app/Main.class"));
            out.write(new byte[] {(byte) 0xca, (byte) 0xfe, (byte) 0xba, (byte) 0xbe});
        }
        return jar;
    }

    /** A stand-in Windows runtime: what the packer reads of one, a release file and a jvm.dll. */
    private Path runtimeFolder() throws IOException {
        Path home = work.resolve("jre");
        Files.createDirectories(home.resolve("bin/server"));
        Files.write(home.resolve("release"), "JAVA_VERSION=\"21.0.8\"\n".getBytes(StandardCharsets.US_ASCII));
        // Bytes that compress, after the headers an x64 image starts with.
        byte[] dll = new byte[300000];
        for (int i = 0; i < dll.length; ++i) dll[i] = (byte) (i * 31 % 251);
        dll[0] = 'M';
        dll[1] = 'Z';
        dll[0x3C] = (byte) 0x80;
        dll[0x3D] = dll[0x3E] = dll[0x3F] = 0;
        dll[0x80] = 'P';
        dll[0x81] = 'E';
        dll[0x82] = dll[0x83] = 0;
        dll[0x84] = 0x64;
        dll[0x85] = (byte) 0x86;
        Files.write(home.resolve("bin/server/jvm.dll"), dll);
        Files.write(Files.createDirectories(home.resolve("lib")).resolve("modules"), new byte[] {1, 2, 3});
        return home;
    }

    private Path runtimeZip(Path folder) throws IOException {
        Path zip = work.resolve("jre.zip");
        try (ZipOutputStream out = new ZipOutputStream(Files.newOutputStream(zip));
                var files = Files.walk(folder)) {
            for (Path file : (Iterable<Path>) files.sorted()::iterator) {
                if (!Files.isRegularFile(file)) continue;
                out.putNextEntry(new ZipEntry("jre/" + folder.relativize(file).toString().replace('\\', '/')));
                out.write(Files.readAllBytes(file));
            }
        }
        return zip;
    }

    /** The inputs of a row, made once: the words before --out. */
    private List<String> inputs(String row) throws IOException {
        Path ini = work.resolve("app.ini");
        jar("app.jar", "app.Main");
        Files.createDirectories(work.resolve("lib"));
        jar("lib/lib.jar", null);
        Files.write(ini, ("[Launcher]\nJvmOptions = -Xmx256m\n[Package]\nArchives = app.jar\nArchives = lib/*.jar\n"
                + "Version = 1.2.3\nProductName = Wasm Test\n").getBytes(StandardCharsets.UTF_8));
        List<String> words = new ArrayList<>(List.of("pack", "--config", ini.toString()));
        switch (row) {
            case "plain":
                break;
            case "keys":
                words.addAll(List.of("--set", "AllowMultipleInstances=1", "--set", "StopByExit=1", "--set",
                        "ClassDataSharing=0", "--arch", "x86", "--console"));
                break;
            case "runtime-folder":
                words.addAll(List.of("--runtime", runtimeFolder().toString()));
                break;
            case "runtime-zip":
                words.addAll(List.of("--runtime", runtimeZip(runtimeFolder()).toString()));
                break;
            case "refused":
                words.addAll(List.of("--set", "NoSuchKey=1"));
                break;
            case "replaces-out":
                // An earlier build's output, replaced in one step (a link there would go as itself).
                for (String name : new String[] {"native.exe", "wasm.exe"}) Files.write(work.resolve(name), new byte[] {1});
                break;
            case "read-only-out":
                for (String name : new String[] {"native.exe", "wasm.exe"}) {
                    Path kept = Files.write(work.resolve(name), new byte[] {1});
                    assertTrue(kept.toFile().setWritable(false));
                }
                break;
            default:
                throw new IllegalArgumentException(row);
        }
        return words;
    }

    private static List<String> writing(List<String> inputs, Path out) {
        List<String> words = new ArrayList<>(inputs);
        words.addAll(List.of("--out", out.toString()));
        return words;
    }

    @ParameterizedTest
    @ValueSource(strings = {"plain", "keys", "runtime-folder", "runtime-zip", "refused", "replaces-out", "read-only-out"})
    void theWebAssemblyPackerWritesWhatTheNativeOneWrites(String row) throws Exception {
        Path bin = stubs();
        Map<String, String> environment = Map.of("SOURCE_DATE_EPOCH", "1700000000", "XDG_CACHE_HOME",
                work.resolve("cache").toString());
        Files.createDirectories(work.resolve("cache"));
        Path nativeOut = work.resolve("native.exe"), wasmOut = work.resolve("wasm.exe");

        List<String> inputs = inputs(row);
        List<String> command = new ArrayList<>(List.of(bin.resolve("veltrix").toString()));
        command.addAll(writing(inputs, nativeOut));
        ProcessBuilder builder = new ProcessBuilder(command).directory(work.toFile());
        builder.environment().clear();
        builder.environment().putAll(environment);
        Process process = builder.start();
        String nativeErr = new String(process.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
        int nativeCode = process.waitFor();

        WasmPacker.Result wasm = WasmPacker.run(bin, writing(inputs, wasmOut), environment, List.of(work));
        assertEquals(row.equals("refused") ? 2 : row.equals("read-only-out") ? 1 : 0, nativeCode, nativeErr);
        assertEquals(nativeCode, wasm.code, wasm.err);
        assertEquals(nativeErr.replace(nativeOut.toString(), wasmOut.toString()), wasm.err);
        if (nativeCode == 0) assertArrayEquals(Files.readAllBytes(nativeOut), Files.readAllBytes(wasmOut), row);
        else assertEquals(row.equals("read-only-out"), Files.exists(wasmOut));
        try (var left = Files.list(work)) {
            assertEquals(List.of(), left.filter(p -> p.getFileName().toString().contains(".tmp-")).collect(java.util.stream.Collectors.toList()),
                    "no temporary file is left beside the output");
        }
    }

    /** The frame cache the module is given only when nobody else can change it, as the native packer checks it. */
    @ParameterizedTest
    @CsvSource(nullValues = "null", value = {
        "700, 755, null", "777, 755, others may write to it", "770, 755, others may write to it",
        "700, 777, others may replace it (they may write to the folder it is in)", "700, 1777, null",
        "link, 755, not a plain folder (a link or a file has its name)"})
    void theFrameCacheIsGivenOnlyWhenItIsPrivate(String mode, String parentMode, String said) throws Exception {
        Path parent = Files.createDirectories(work.resolve("home"));
        Path cache = parent.resolve("veltrix");
        if (mode.equals("link")) {
            Files.createSymbolicLink(cache, Files.createDirectories(work.resolve("elsewhere")));
        } else {
            Files.createDirectories(cache);
            assertEquals(0, new ProcessBuilder("chmod", mode, cache.toString()).start().waitFor());
        }
        assertEquals(0, new ProcessBuilder("chmod", parentMode, parent.toString()).start().waitFor());
        assertEquals(said, Packer.notPrivate(cache));
    }

    @ParameterizedTest
    @CsvSource(nullValues = "null", value = {
        "3, out.exe, /project/out.exe", "4, target/out.exe, /cache/target/out.exe", "3, a/../out.exe, null",
        "3, ../out.exe, null", "3, /etc/passwd, null", "2, out.exe, null", "5, out.exe, null", "3, '', null",
        "3, ., null"})
    void aRenameStaysInsideTheFolderItsDescriptorNames(int fd, String relative, String expected) {
        List<Path> folders = List.of(Path.of("/project"), Path.of("/cache"));
        assertEquals(expected == null ? null : Path.of(expected), WasmPacker.inside(folders, fd, relative));
    }
}
