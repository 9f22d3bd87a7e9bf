package dev.veltrix.core;

import com.dylibso.chicory.runtime.ByteArrayMemory;
import com.dylibso.chicory.runtime.HostFunction;
import com.dylibso.chicory.runtime.ImportValues;
import com.dylibso.chicory.runtime.Instance;
import com.dylibso.chicory.runtime.Memory;
import com.dylibso.chicory.wasi.WasiExitException;
import com.dylibso.chicory.wasi.WasiOptions;
import com.dylibso.chicory.wasi.WasiPreview1;
import com.dylibso.chicory.wasm.WasmModule;
import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.DirectoryNotEmptyException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermission;
import java.util.ArrayList;
import java.util.Collection;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.Future;
import java.util.concurrent.FutureTask;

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

    /** WASI preview 1's error numbers that the rename below gives. */
    private static final int EACCES = 2, EIO = 29, ENOENT = 44, ENOTEMPTY = 55, EXDEV = 74;

    /** The module being read on a thread of its own, or read: once per class loader. */
    private static FutureTask<WasmModule> loading;

    private WasmPacker() {}

    /**
     * Starts reading the module (its description, and its 2 MB of bytecode through the class loader) on a
     * thread of its own, so that it overlaps what the build does before it packs.
     */
    public static synchronized Future<WasmModule> preload() {
        if (loading == null) {
            loading = new FutureTask<>(() -> {
                WasmModule module = PackerModule.load();
                try {
                    // Loaded and verified now rather than at the first call; the names are the compiler's.
                    ClassLoader loader = PackerModule.class.getClassLoader();
                    Class.forName(PackerModule.class.getName() + "Machine", true, loader);
                    Class.forName(PackerModule.class.getName() + "MachineFuncGroup_0", true, loader);
                } catch (ClassNotFoundException | LinkageError e) {
                    // the first call loads them
                }
                return module;
            });
            Thread thread = new Thread(loading, "veltrix-wasm-load");
            thread.setDaemon(true);
            thread.start();
        }
        return loading;
    }

    private static WasmModule module() throws IOException {
        try {
            return preload().get();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IOException("interrupted while loading the WebAssembly packer");
        } catch (ExecutionException e) {
            throw new IOException("cannot load the WebAssembly packer: " + e.getCause(), e.getCause());
        }
    }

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
        // Each folder once: the module names them by their place in this list.
        List<Path> preopened = new ArrayList<>();
        for (Path folder : mapped) {
            Path real = folder.toAbsolutePath().normalize();
            if (!Files.isDirectory(real, LinkOption.NOFOLLOW_LINKS)) {
                throw new IOException(real + " is not a folder the packer can be given");
            }
            if (!preopened.contains(real)) {
                preopened.add(real);
                options.withDirectory(guestPath(real), real);
            }
        }
        int code = 0;
        try (WasiPreview1 wasi = WasiPreview1.builder().withOptions(options.build()).build()) {
            List<HostFunction> functions = new ArrayList<>();
            for (HostFunction function : wasi.toHostFunctions()) {
                functions.add(function.name().equals("path_rename") ? rename(function, preopened) : function);
            }
            ImportValues imports = ImportValues.builder().addFunction(functions.toArray(new HostFunction[0])).build();
            Instance.builder(module()).withMachineFactory(PackerModule::create).withMemoryFactory(ByteArrayMemory::new)
                    .withImportValues(imports).build();
        } catch (WasiExitException exit) {
            code = exit.exitCode();
        }
        return new Result(code, out.toString(StandardCharsets.UTF_8), err.toString(StandardCharsets.UTF_8));
    }

    /**
     * WASI's path_rename over the given folders, as rename(2) does it: Chicory's own asks Java for an atomic
     * move that also copies attributes, which Java refuses on Linux, and the packer would then copy its whole
     * output a second time. The module resolves every path against a folder it was given, which it names by
     * its descriptor: 3 for the first (after the three streams), and so on in the order given. A path that
     * is absolute or climbs out with ".." is refused.
     */
    private static HostFunction rename(HostFunction wasi, List<Path> folders) {
        return new HostFunction(wasi.module(), wasi.name(), wasi.paramTypes(), wasi.returnTypes(), (instance, args) -> {
            Memory memory = instance.memory();
            Path from = inside(folders, (int) args[0], memory.readString((int) args[1], (int) args[2]));
            Path to = inside(folders, (int) args[3], memory.readString((int) args[4], (int) args[5]));
            int result = 0;
            if (from == null || to == null) {
                result = EACCES;
            } else {
                try {
                    Files.move(from, to, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
                } catch (NoSuchFileException e) {
                    result = ENOENT;
                } catch (AccessDeniedException e) {
                    result = EACCES;
                } catch (DirectoryNotEmptyException e) {
                    result = ENOTEMPTY;
                } catch (AtomicMoveNotSupportedException e) {
                    result = EXDEV;
                } catch (IOException | RuntimeException e) {
                    result = EIO;
                }
            }
            return new long[] {result};
        });
    }

    /** {@code relative} under the folder with descriptor {@code fd}, or null when it is not one's. */
    static Path inside(List<Path> folders, int fd, String relative) {
        int index = fd - 3;
        if (index < 0 || index >= folders.size() || relative.isEmpty() || relative.startsWith("/")
                || relative.indexOf('\0') >= 0) {
            return null;
        }
        for (String part : relative.split("/")) {
            if (part.equals("..")) return null;
        }
        Path folder = folders.get(index);
        Path path = folder.resolve(relative).normalize();
        return path.startsWith(folder) && !path.equals(folder) ? path : null;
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
