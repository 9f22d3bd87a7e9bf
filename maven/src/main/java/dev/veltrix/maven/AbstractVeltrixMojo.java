package dev.veltrix.maven;

import dev.veltrix.core.Host;
import dev.veltrix.core.Binaries;
import dev.veltrix.core.WasmPacker;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collection;
import java.util.List;
import java.util.Map;
import org.apache.maven.plugin.AbstractMojo;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.Parameter;

/** Runs the packer the plugin carries; what it refuses fails the build with its one line. */
abstract class AbstractVeltrixMojo extends AbstractMojo {
    @Parameter(defaultValue = "${project.build.directory}", readonly = true)
    protected java.io.File buildDirectory;

    /**
     * Which packer runs: {@code native} or {@code wasm}. By default the native packer where one fits the
     * build host (it is faster), and the WebAssembly one, run inside this JVM, everywhere else.
     */
    @Parameter(property = "veltrix.packer")
    protected String packerKind;

    /** The packer chosen for this build: a native executable, or the stubs' folder for the module. */
    protected static final class Packer {
        final Path executable, stubs;

        private Packer(Path executable, Path stubs) {
            this.executable = executable;
            this.stubs = stubs;
        }
    }

    /** The packer for this host (or the one -Dveltrix.packer names), copied out under target/veltrix/bin. */
    protected Packer packer() throws MojoFailureException {
        String osName = System.getProperty("os.name"), osArch = System.getProperty("os.arch");
        String entry = Host.packerFor(osName, osArch);
        String kind = packerKind == null || packerKind.isEmpty() ? (entry == null ? "wasm" : "native") : packerKind;
        Path bin = buildDirectory.toPath().resolve("veltrix").resolve("bin");
        try {
            if (kind.equals("wasm")) {
                getLog().debug("veltrix: packing with the WebAssembly packer in this JVM ("
                        + (entry == null ? "no native packer for " + osName + " " + osArch : "-Dveltrix.packer=wasm")
                        + ")");
                return new Packer(null, Binaries.stubs(bin));
            }
            if (!kind.equals("native")) {
                throw new MojoFailureException("veltrix: -Dveltrix.packer=" + kind + ": use native or wasm");
            }
            if (entry == null) throw new MojoFailureException(Host.noPackerLine(osName, osArch));
            getLog().debug("veltrix: packing with the native packer for " + osName + " " + osArch);
            return new Packer(Binaries.packer(bin, entry), null);
        } catch (IOException e) {
            throw new MojoFailureException("veltrix: cannot set up the packer: " + e.getMessage());
        }
    }

    /**
     * Runs the packer with {@code arguments} and gives its standard output's lines; its warnings become Maven
     * warnings, and a refusal fails the build with the packer's line. The WebAssembly packer sees only
     * {@code folders} (each at its own path) and {@code environment}; a native one is a process of this
     * user's, with this process's environment and {@code environment} over it.
     */
    protected List<String> run(Packer packer, List<String> arguments, Map<String, String> environment,
            Collection<Path> folders) throws MojoFailureException {
        int code;
        String out, err;
        if (packer.executable == null) {
            getLog().debug("veltrix: running the WebAssembly packer " + arguments + " with " + folders);
            try {
                WasmPacker.Result result = WasmPacker.run(packer.stubs, arguments, environment, folders);
                code = result.code;
                out = result.out;
                err = result.err;
            } catch (IOException e) {
                throw new MojoFailureException("veltrix: cannot run the WebAssembly packer: " + e.getMessage());
            }
        } else {
            List<String> command = new ArrayList<>();
            command.add(packer.executable.toString());
            command.addAll(arguments);
            getLog().debug("veltrix: running " + command);
            ProcessBuilder builder = new ProcessBuilder(command);
            builder.environment().putAll(environment);
            builder.redirectInput(ProcessBuilder.Redirect.PIPE);
            try {
                Process process = builder.start();
                process.getOutputStream().close();
                ByteArrayOutputStream errors = new ByteArrayOutputStream();
                Thread drain = new Thread(new Runnable() {
                    @Override
                    public void run() {
                        copy(process.getErrorStream(), errors);
                    }
                });
                drain.start();
                ByteArrayOutputStream output = new ByteArrayOutputStream();
                copy(process.getInputStream(), output);
                code = process.waitFor();
                drain.join();
                out = new String(output.toByteArray(), StandardCharsets.UTF_8);
                err = new String(errors.toByteArray(), StandardCharsets.UTF_8);
            } catch (IOException e) {
                throw new MojoFailureException("veltrix: cannot run " + packer.executable + ": " + e.getMessage());
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                throw new MojoFailureException("veltrix: interrupted while packing");
            }
        }
        String refusal = null;
        for (String line : lines(err)) {
            if (line.startsWith("veltrix: warning: ")) {
                getLog().warn(line);
            } else {
                if (refusal != null) getLog().error(refusal);
                refusal = line;
            }
        }
        if (code != 0) {
            throw new MojoFailureException(refusal != null ? refusal : "veltrix: the packer ended with code " + code);
        }
        if (refusal != null) getLog().warn(refusal);
        return lines(out);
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
