package dev.veltrix.core;

import com.dylibso.chicory.runtime.ImportValues;
import com.dylibso.chicory.runtime.Instance;
import com.dylibso.chicory.wasi.WasiExitException;
import com.dylibso.chicory.wasi.WasiOptions;
import com.dylibso.chicory.wasi.WasiPreview1;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermission;
import java.util.ArrayList;
import java.util.Collection;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * The packer as a WebAssembly module, run inside this JVM: the same C++ as the native packers, compiled for
 * wasm32-wasi and from there to JVM bytecode when this library was built ({@link PackerModule}). It sees only
 * the folders it is given, each at its own absolute path, so that the paths in a config file mean what they
 * mean outside; it has no network, no other process and nothing else of the host.
 */
public final class WasmPacker {
    /** What one run gave: the exit code and the two streams' text. */
    public static final class Result {
        public final int code;
        public final String out, err;

        Result(int code, String out, String err) {
            this.code = code;
            this.out = out;
            this.err = err;
        }
    }

    private WasmPacker() {}

    /**
     * Runs the packer with {@code arguments}. {@code stubs} is the folder of the stubs, which the packer
     * looks for beside itself; {@code folders} are the other folders it may read or write (the project,
     * the output's folder, the local repository, the cache); {@code environment} is all it sees of one.
     *
     * @throws IOException when a folder is not one (the module would not see it)
     */
    public static Result run(Path stubs, List<String> arguments, Map<String, String> environment,
            Collection<Path> folders) throws IOException {
        // WASI has no file modes: the one check of the packer's that needs them is made here, in its words.
        int outAt = arguments.indexOf("--out");
        if (outAt >= 0 && outAt + 1 < arguments.size()) {
            Path target = Path.of(arguments.get(outAt + 1));
            if (Files.isRegularFile(target) && readOnly(target)) {
                return new Result(1, "", "veltrix: " + arguments.get(outAt + 1) + ": is read-only; it is not replaced\n");
            }
        }
        Set<Path> mapped = new LinkedHashSet<>();
        mapped.add(stubs);
        mapped.addAll(folders);
        List<String> words = new ArrayList<>();
        words.add(guestPath(stubs.resolve("veltrix.wasm")));
        words.addAll(arguments);
        ByteArrayOutputStream out = new ByteArrayOutputStream(), err = new ByteArrayOutputStream();
        WasiOptions.Builder options = WasiOptions.builder().withArguments(words).withStdout(out).withStderr(err);
        for (Map.Entry<String, String> variable : environment.entrySet()) {
            options.withEnvironment(variable.getKey(), variable.getValue());
        }
        for (Path folder : mapped) {
            Path real = folder.toAbsolutePath().normalize();
            if (!Files.isDirectory(real, LinkOption.NOFOLLOW_LINKS)) {
                throw new IOException(real + " is not a folder the packer can be given");
            }
            options.withDirectory(guestPath(real), real);
        }
        int code = 0;
        try (WasiPreview1 wasi = WasiPreview1.builder().withOptions(options.build()).build()) {
            ImportValues imports = ImportValues.builder().addFunction(wasi.toHostFunctions()).build();
            Instance.builder(PackerModule.load()).withMachineFactory(PackerModule::create)
                    .withImportValues(imports).build();
        } catch (WasiExitException exit) {
            code = exit.exitCode();
        }
        return new Result(code, out.toString(StandardCharsets.UTF_8), err.toString(StandardCharsets.UTF_8));
    }

    /**
     * The folders that hold {@code files} (the archives, the config, the pictures, the output) and the
     * runtime: a runtime folder itself, a runtime zip's folder. Null entries are left out.
     */
    public static List<Path> foldersHolding(Collection<File> files, File runtime) {
        List<Path> folders = new ArrayList<>();
        for (File file : files) {
            if (file != null) folders.add(file.getAbsoluteFile().getParentFile().toPath());
        }
        if (runtime != null) {
            folders.add((runtime.isDirectory() ? runtime : runtime.getAbsoluteFile().getParentFile()).toPath());
        }
        return folders;
    }

    /** Read-only as the native packer sees it: no write for its owner (whoever runs it, root included). */
    private static boolean readOnly(Path file) throws IOException {
        try {
            return !Files.getPosixFilePermissions(file, LinkOption.NOFOLLOW_LINKS)
                    .contains(PosixFilePermission.OWNER_WRITE);
        } catch (UnsupportedOperationException e) {
            return !Files.isWritable(file); // Windows: its read-only attribute
        }
    }

    /**
     * {@code folders} without those inside another of them (the module sees what is below a folder it is
     * given), absolute and in their first order.
     */
    public static List<Path> outermost(Collection<Path> folders) {
        List<Path> kept = new ArrayList<>();
        for (Path folder : folders) {
            Path real = folder.toAbsolutePath().normalize();
            boolean inside = false;
            for (Path other : folders) {
                Path outer = other.toAbsolutePath().normalize();
                inside |= !outer.equals(real) && real.startsWith(outer);
            }
            if (!inside && !kept.contains(real)) kept.add(real);
        }
        return kept;
    }

    /** The path the module sees {@code path} at: the same absolute path, with '/' between folders. */
    static String guestPath(Path path) {
        String text = path.toAbsolutePath().normalize().toString().replace('\\', '/');
        return text.startsWith("/") ? text : "/" + text;
    }
}
