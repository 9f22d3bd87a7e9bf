package dev.veltrix.core;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collection;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * The packer a build runs: the native one the plugins carry where one fits the build host (it is faster), the
 * WebAssembly one inside the build's JVM everywhere else, or the one a build names ("native", "wasm").
 */
public final class Packer {
    /** What the plugins do with a run: its warnings, then its output or its refusal. */
    public static final class Outcome {
        public final List<String> warnings = new ArrayList<>(), earlier = new ArrayList<>(), output;
        /** The line that fails the build, or null. */
        public final String refusal;

        Outcome(int code, String out, String err) {
            String last = null;
            for (String line : lines(err)) {
                if (line.startsWith("veltrix: warning: ")) {
                    warnings.add(line);
                } else {
                    if (last != null) earlier.add(last);
                    last = line;
                }
            }
            if (code != 0) {
                refusal = last != null ? last : "veltrix: the packer ended with code " + code;
            } else {
                refusal = null;
                if (last != null) warnings.add(last);
            }
            output = lines(out);
        }
    }

    private final Path executable, stubs;
    /** Which packer this is and why, for a build's debug output. */
    public final String description;

    private Packer(Path executable, Path stubs, String description) {
        this.executable = executable;
        this.stubs = stubs;
        this.description = description;
    }

    /** True for the WebAssembly packer. */
    public boolean inJvm() {
        return executable == null;
    }

    /**
     * The packer for this host, or the one {@code kind} names (null or empty: choose), with its binaries
     * copied out into {@code bin}; {@code switchName} is how the build names the choice, for its one line.
     *
     * @throws IOException with one line saying what failed
     */
    public static Packer choose(String kind, String switchName, Path bin) throws IOException {
        String osName = System.getProperty("os.name"), osArch = System.getProperty("os.arch");
        String entry = Host.packerFor(osName, osArch);
        String chosen = kind == null || kind.isEmpty() ? (entry == null ? "wasm" : "native") : kind;
        if (chosen.equals("wasm")) {
            String refusal = Host.noWasmLine(osName, switchName);
            if (refusal != null) throw new IOException(refusal);
            WasmPacker.preload();
            return new Packer(null, Binaries.stubs(bin), "veltrix: packing with the WebAssembly packer in this JVM ("
                    + (entry == null ? "no native packer for " + osName + " " + osArch : switchName + "=wasm") + ")");
        }
        if (!chosen.equals("native")) throw new IOException("veltrix: " + switchName + "=" + kind + ": use native or wasm");
        if (entry == null) throw new IOException(Host.noPackerLine(osName, osArch));
        return new Packer(Binaries.packer(bin, entry), null,
                "veltrix: packing with the native packer for " + osName + " " + osArch);
    }

    /**
     * Runs the packer with {@code arguments}. The WebAssembly packer sees only {@code folders} (each at its
     * own path), its frame cache and {@code environment}; a native one is a process of this user's, with this process's
     * environment and {@code environment} over it.
     *
     * @throws IOException when it cannot be started
     */
    public Outcome run(List<String> arguments, Map<String, String> environment, Collection<Path> folders)
            throws IOException {
        if (inJvm()) {
            // The module's frame cache where the native packer keeps its own, and the variable that
            // names it: the module sees no other folder and no other variable.
            Map<String, String> seen = new HashMap<>(environment);
            List<Path> given = new ArrayList<>(folders);
            String xdg = System.getenv("XDG_CACHE_HOME");
            boolean fromXdg = xdg != null && xdg.startsWith("/");
            Path frames = fromXdg ? Path.of(xdg, "veltrix") : Path.of(System.getProperty("user.home"), ".cache", "veltrix");
            String unsafe = null;
            try {
                Files.createDirectories(frames);
                // WASI has no owners or modes, so the check the native packer makes is made here.
                unsafe = notPrivate(frames);
                if (unsafe == null) {
                    given.add(frames);
                    seen.putIfAbsent(fromXdg ? "XDG_CACHE_HOME" : "HOME", fromXdg ? xdg : System.getProperty("user.home"));
                }
            } catch (IOException e) {
                // the packer says it packs without the cache
            }
            WasmPacker.Result result = WasmPacker.run(stubs, arguments, seen, WasmPacker.outermost(given));
            String warning = unsafe == null ? "" : "veltrix: warning: " + frames + ": " + unsafe + "; packing without the cache\n";
            return new Outcome(result.code, result.out, warning + result.err);
        }
        List<String> command = new ArrayList<>();
        command.add(executable.toString());
        command.addAll(arguments);
        ProcessBuilder builder = new ProcessBuilder(command);
        builder.environment().putAll(environment);
        builder.redirectInput(ProcessBuilder.Redirect.PIPE);
        Process process = builder.start();
        process.getOutputStream().close();
        ByteArrayOutputStream errors = new ByteArrayOutputStream();
        Thread drain = new Thread(() -> copy(process.getErrorStream(), errors));
        drain.start();
        ByteArrayOutputStream output = new ByteArrayOutputStream();
        copy(process.getInputStream(), output);
        try {
            int code = process.waitFor();
            drain.join();
            return new Outcome(code, output.toString(StandardCharsets.UTF_8), errors.toString(StandardCharsets.UTF_8));
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            process.destroy();
            throw new IOException("interrupted while packing");
        }
    }

    /**
     * Why others could change what is in {@code folder}, or null when only this user can: it must be a
     * folder of this user's that nobody else may write to, in a folder others may not write to unless its
     * sticky bit keeps them to their own files. Without POSIX modes (Windows), null.
     */
    static String notPrivate(Path folder) throws IOException {
        if (!folder.getFileSystem().supportedFileAttributeViews().contains("unix")) return null;
        if (Files.isSymbolicLink(folder)) return "not a plain folder (a link or a file has its name)";
        if (!Files.getOwner(folder).getName().equals(System.getProperty("user.name"))) return "it belongs to another user";
        int mode = (Integer) Files.getAttribute(folder, "unix:mode");
        if ((mode & 022) != 0) return "others may write to it";
        Path parent = folder.toAbsolutePath().getParent();
        int above = parent == null ? 0 : (Integer) Files.getAttribute(parent, "unix:mode");
        if ((above & 022) != 0 && (above & 01000) == 0) return "others may replace it (they may write to the folder it is in)";
        return null;
    }

    /**
     * The arguments of a plugin's pack: the build's config file (when it names one) over the project defaults
     * the plugin wrote, each {@code settings} entry ("Key=Value") as a --set, and the pictures, the runtime and
     * the console choice when given. Null files are left out.
     */
    public static List<String> packArguments(File out, String arch, File config, Path defaults, List<String> settings,
            File splash, File icon, File runtime, boolean console) {
        List<String> arguments = new ArrayList<>(List.of("pack", "--out", out.getPath(), "--arch", arch));
        if (config != null) {
            arguments.addAll(List.of("--config", config.getPath(), "--defaults", defaults.toString()));
        } else {
            arguments.addAll(List.of("--config", defaults.toString()));
        }
        for (String setting : settings) arguments.addAll(List.of("--set", setting));
        if (splash != null) arguments.addAll(List.of("--splash", splash.getPath()));
        if (icon != null) arguments.addAll(List.of("--icon", icon.getPath()));
        if (runtime != null) arguments.addAll(List.of("--runtime", runtime.getPath()));
        if (console) arguments.add("--console");
        return arguments;
    }

    /** The command line a build's debug output shows. */
    public String commandLine(List<String> arguments, Collection<Path> folders) {
        return inJvm() ? "the WebAssembly packer " + arguments + " with " + folders : executable + " " + arguments;
    }

    private static void copy(InputStream in, ByteArrayOutputStream out) {
        try {
            in.transferTo(out);
        } catch (IOException ignored) {
            // the exit code says what happened
        }
    }

    private static List<String> lines(String text) {
        List<String> lines = new ArrayList<>();
        for (String line : text.split("\r?\n")) {
            if (!line.isEmpty()) lines.add(line);
        }
        return lines;
    }
}
