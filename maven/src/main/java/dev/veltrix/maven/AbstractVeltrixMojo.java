package dev.veltrix.maven;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.apache.maven.plugin.AbstractMojo;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.Parameter;

/** Runs the packer the plugin carries; what it refuses fails the build with its one line. */
abstract class AbstractVeltrixMojo extends AbstractMojo {
    @Parameter(defaultValue = "${project.build.directory}", readonly = true)
    protected java.io.File buildDirectory;

    /** The packer for this host, copied out under target/veltrix/bin. */
    protected Path packer() throws MojoFailureException {
        String osName = System.getProperty("os.name"), osArch = System.getProperty("os.arch");
        String entry = Host.packerFor(osName, osArch);
        if (entry == null) throw new MojoFailureException(Host.noPackerLine(osName, osArch));
        try {
            return Binaries.packer(buildDirectory.toPath().resolve("veltrix").resolve("bin"), entry);
        } catch (IOException e) {
            throw new MojoFailureException("veltrix: cannot set up the packer: " + e.getMessage());
        }
    }

    /**
     * Runs the packer with {@code arguments} and gives its standard output's lines; its warnings become Maven
     * warnings, and a refusal fails the build with the packer's line.
     */
    protected List<String> run(Path packer, List<String> arguments, Map<String, String> environment)
            throws MojoFailureException {
        List<String> command = new ArrayList<>();
        command.add(packer.toString());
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
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            copy(process.getInputStream(), out);
            int code = process.waitFor();
            drain.join();
            String refusal = null;
            for (String line : lines(errors)) {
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
        } catch (IOException e) {
            throw new MojoFailureException("veltrix: cannot run " + packer + ": " + e.getMessage());
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new MojoFailureException("veltrix: interrupted while packing");
        }
    }

    private static void copy(InputStream in, ByteArrayOutputStream out) {
        try {
            in.transferTo(out);
        } catch (IOException ignored) {
            // the exit code says what happened
        }
    }

    private static List<String> lines(ByteArrayOutputStream bytes) {
        List<String> lines = new ArrayList<>();
        for (String line : new String(bytes.toByteArray(), StandardCharsets.UTF_8).split("\r?\n")) {
            if (!line.isEmpty()) lines.add(line);
        }
        return lines;
    }
}
