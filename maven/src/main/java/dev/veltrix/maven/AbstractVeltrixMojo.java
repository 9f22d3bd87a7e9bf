package dev.veltrix.maven;

import dev.veltrix.core.Packer;
import java.io.IOException;
import java.nio.file.Path;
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

    /** The packer for this host (or the one -Dveltrix.packer names), copied out under target/veltrix/bin. */
    protected Packer packer() throws MojoFailureException {
        try {
            Packer packer = Packer.choose(packerKind, "-Dveltrix.packer",
                    buildDirectory.toPath().resolve("veltrix").resolve("bin"));
            getLog().debug(packer.description);
            return packer;
        } catch (IOException e) {
            String line = e.getMessage();
            throw new MojoFailureException(line.startsWith("veltrix: ") ? line : "veltrix: cannot set up the packer: " + line);
        }
    }

    /**
     * Runs the packer with {@code arguments} and gives its standard output's lines; its warnings become Maven
     * warnings, and a refusal fails the build with the packer's line.
     */
    protected List<String> run(Packer packer, List<String> arguments, Map<String, String> environment,
            Collection<Path> folders) throws MojoFailureException {
        getLog().debug("veltrix: running " + packer.commandLine(arguments, folders));
        Packer.Outcome outcome;
        try {
            outcome = packer.run(arguments, environment, folders);
        } catch (IOException e) {
            throw new MojoFailureException("veltrix: cannot run the packer: " + e.getMessage());
        }
        for (String line : outcome.warnings) getLog().warn(line);
        for (String line : outcome.earlier) getLog().error(line);
        if (outcome.refusal != null) throw new MojoFailureException(outcome.refusal);
        return outcome.output;
    }
}
