package dev.veltrix.maven;

import java.io.File;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;

/** Shows what a launcher carries: its keys, archives, splash, icon, version fields and runtime. */
@Mojo(name = "inspect", threadSafe = true)
public class InspectMojo extends AbstractVeltrixMojo {
    /** The launcher to show; by default the one {@code pack} writes. */
    @Parameter(property = "veltrix.launcher", defaultValue = "${project.build.directory}/${project.build.finalName}.exe")
    private File launcher;

    /** Print it as JSON. */
    @Parameter(property = "veltrix.json", defaultValue = "false")
    private boolean json;

    @Override
    public void execute() throws MojoFailureException {
        if (!launcher.isFile()) {
            throw new MojoFailureException("veltrix: " + launcher + " does not exist; run mvn package first");
        }
        List<String> arguments = new ArrayList<>();
        arguments.add("inspect");
        if (json) arguments.add("--json");
        arguments.add(launcher.getPath());
        for (String line : run(packer(), arguments, Collections.emptyMap(),
                List.of(launcher.getAbsoluteFile().getParentFile().toPath()))) {
            getLog().info(line);
        }
    }
}
