package dev.veltrix.maven;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.jar.JarFile;
import java.util.jar.Manifest;
import org.apache.maven.artifact.Artifact;
import org.apache.maven.model.Organization;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.Component;
import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.plugins.annotations.ResolutionScope;
import org.apache.maven.project.MavenProject;
import org.apache.maven.project.MavenProjectHelper;

/**
 * Packs the project into a Windows launcher .exe: the project's jar, then its runtime class path, with the
 * version fields from the POM. A config file and the parameters below set anything else; parameters win over
 * the file, and the file over what the project gives.
 */
@Mojo(name = "pack", defaultPhase = LifecyclePhase.PACKAGE, threadSafe = true,
        requiresDependencyResolution = ResolutionScope.RUNTIME)
public class PackMojo extends AbstractVeltrixMojo {
    @Parameter(defaultValue = "${project}", readonly = true, required = true)
    private MavenProject project;

    @Component
    private MavenProjectHelper projectHelper;

    /** An INI file with [Launcher] and [Package], as for {@code veltrix pack --config}. */
    @Parameter(property = "veltrix.config")
    private File config;

    /** The class whose main method starts the application; by default the jar manifest's Main-Class. */
    @Parameter(property = "veltrix.mainClass")
    private String mainClass;

    /** Options for the JVM, as the JvmOptions key takes them. */
    @Parameter
    private String jvmOptions;

    /** The splash picture (.bmp). */
    @Parameter
    private File splash;

    /** The icon (.ico). */
    @Parameter
    private File icon;

    /** A Windows Java runtime (a jlink folder or a .zip) to carry inside the exe. */
    @Parameter(property = "veltrix.runtime")
    private File runtime;

    /** A console launcher, for command-line tools. */
    @Parameter(property = "veltrix.console", defaultValue = "false")
    private boolean console;

    /** x64 or x86. */
    @Parameter(property = "veltrix.arch", defaultValue = "x64")
    private String arch;

    /** [Launcher] keys by name, as {@code veltrix keys} lists them. */
    @Parameter
    private Map<String, String> keys;

    /** The exe to write. */
    @Parameter(property = "veltrix.outputFile",
            defaultValue = "${project.build.directory}/${project.build.finalName}.exe")
    private File outputFile;

    /** Attach the exe to the project, so that install and deploy carry it. */
    @Parameter(property = "veltrix.attach", defaultValue = "true")
    private boolean attach;

    /** The attached exe's classifier; by default windows-x64 or windows-x86, with -console for a console exe. */
    @Parameter(property = "veltrix.classifier")
    private String classifier;

    /** Skip packing. */
    @Parameter(property = "veltrix.skip", defaultValue = "false")
    private boolean skip;

    @Parameter(defaultValue = "${project.build.outputTimestamp}", readonly = true)
    private String outputTimestamp;

    @Override
    public void execute() throws MojoFailureException {
        if (skip) {
            getLog().info("veltrix: skipped");
            return;
        }
        if ("pom".equals(project.getPackaging())) {
            // A parent that declares the plugin for its modules has no jar of its own.
            getLog().info("veltrix: skipped: a pom project has no jar to pack");
            return;
        }
        long started = System.nanoTime();
        String checkedArch = ProjectDefaults.arch(arch);
        if (checkedArch == null) throw new MojoFailureException("veltrix: <arch> " + arch + ": use x64 or x86");
        if (config != null && !config.isFile()) {
            throw new MojoFailureException("veltrix: <config> " + config + " does not exist");
        }
        Map<String, String> environment = new HashMap<>();
        try {
            Long epoch = ProjectDefaults.epochSeconds(outputTimestamp);
            if (epoch != null) environment.put("SOURCE_DATE_EPOCH", Long.toString(epoch));
        } catch (IllegalArgumentException e) {
            throw new MojoFailureException("veltrix: " + e.getMessage());
        }
        List<String> settings = settings();
        Path folder = buildDirectory.toPath().resolve("veltrix");
        Path packer = packer();
        Path defaults = writeDefaults(folder);

        List<String> arguments = new ArrayList<>(List.of("pack", "--out", outputFile.getPath(), "--arch", checkedArch));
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
        outputFile.getParentFile().mkdirs();
        for (String line : run(packer, arguments, environment)) getLog().info(line);
        if (attach) {
            String name = classifier != null && !classifier.isEmpty() ? classifier
                    : ProjectDefaults.classifier(checkedArch, console);
            projectHelper.attachArtifact(project, "exe", name, outputFile);
        }
        getLog().debug("veltrix: pack step took " + (System.nanoTime() - started) / 1000000 + " ms");
    }

    /** The --set arguments: the <keys> map, then the named parameters, each checked to be a [Launcher] key. */
    private List<String> settings() throws MojoFailureException {
        Map<String, String> launcher = new LinkedHashMap<>();
        if (keys != null && !keys.isEmpty()) {
            List<String> known;
            try {
                known = Binaries.launcherKeys();
            } catch (IOException e) {
                throw new MojoFailureException("veltrix: " + e.getMessage());
            }
            for (Map.Entry<String, String> key : keys.entrySet()) {
                if (!known.contains(key.getKey())) {
                    String near = "";
                    for (String k : known) {
                        if (k.equalsIgnoreCase(key.getKey())) near = " (did you mean " + k + "?)";
                    }
                    throw new MojoFailureException("veltrix: <keys> names " + key.getKey()
                            + ", which is not a [Launcher] key" + near + "; veltrix keys lists them");
                }
                launcher.put(key.getKey(), key.getValue() == null ? "" : key.getValue());
            }
        }
        if (mainClass != null) launcher.put("MainClass", mainClass);
        if (jvmOptions != null) launcher.put("JvmOptions", jvmOptions);
        List<String> settings = new ArrayList<>();
        for (Map.Entry<String, String> setting : launcher.entrySet()) {
            settings.add(setting.getKey() + "=" + setting.getValue());
        }
        return settings;
    }

    /**
     * The project's defaults as an INI file: the archives, the jar's Main-Class and the version fields. The
     * packer takes them where the config file sets nothing.
     */
    private Path writeDefaults(Path folder) throws MojoFailureException {
        File jar = project.getArtifact().getFile();
        if (jar == null || !jar.isFile() || !jar.getName().endsWith(".jar")) {
            throw new MojoFailureException("veltrix: the project's jar is not built (packaging "
                    + project.getPackaging() + "); veltrix:pack runs in the package phase of a jar project");
        }
        List<File> files = new ArrayList<>();
        List<ProjectDefaults.Archive> archives = new ArrayList<>();
        files.add(jar);
        archives.add(new ProjectDefaults.Archive(project.getGroupId(), jar.getName()));
        for (Artifact artifact : project.getArtifacts()) {
            String scope = artifact.getScope();
            File file = artifact.getFile();
            if (!(Artifact.SCOPE_COMPILE.equals(scope) || Artifact.SCOPE_RUNTIME.equals(scope))) continue;
            if (!artifact.getArtifactHandler().isAddedToClasspath() || file == null || !file.isFile()) continue;
            files.add(file);
            archives.add(new ProjectDefaults.Archive(artifact.getGroupId(), file.getName()));
        }
        List<String> names = ProjectDefaults.storedNames(archives);
        StringBuilder ini = new StringBuilder("; written by veltrix-maven-plugin from the POM; not read again\n");
        ini.append("[Launcher]\n");
        String manifestMain = manifestMainClass(jar);
        boolean named = mainClass != null || (keys != null && keys.containsKey("MainClass"));
        if (manifestMain == null && config == null && !named) {
            throw new MojoFailureException("veltrix: " + jar.getName()
                    + " names no Main-Class in its manifest; set <mainClass> in the plugin's configuration");
        }
        if (manifestMain != null) ini.append("MainClass = ").append(manifestMain).append('\n');
        ini.append("[Package]\n");
        try {
            Path renamed = folder.resolve("archives");
            for (int i = 0; i < files.size(); ++i) {
                Path path = files.get(i).toPath().toAbsolutePath();
                if (!names.get(i).equals(files.get(i).getName())) {
                    // Stored under another name: a copy of that name (the packer names an archive by its file).
                    Files.createDirectories(renamed);
                    Path copy = renamed.resolve(names.get(i));
                    Files.copy(path, copy, StandardCopyOption.REPLACE_EXISTING);
                    path = copy.toAbsolutePath();
                }
                if (path.toString().indexOf('\n') >= 0 || path.toString().indexOf('\r') >= 0) {
                    throw new MojoFailureException("veltrix: " + path + ": a path with a line break cannot be packed");
                }
                ini.append("Archives = ").append(path).append('\n');
            }
            ProjectDefaults.NumericVersion version = ProjectDefaults.numericVersion(project.getVersion());
            if (version.warning != null) getLog().warn("veltrix: " + version.warning);
            Organization organization = project.getOrganization();
            String company = organization == null ? null : organization.getName();
            Map<String, String> fields = new LinkedHashMap<>();
            fields.put("Version", version.version);
            fields.put("ProductVersion", project.getVersion());
            fields.put("ProductName", project.getName());
            fields.put("FileDescription", project.getName()); // what Task Manager shows for the process
            fields.put("CompanyName", company);
            fields.put("Copyright", ProjectDefaults.copyright(project.getInceptionYear(), company));
            for (Map.Entry<String, String> field : fields.entrySet()) {
                String value = field.getValue();
                String text = value == null ? "" : value.replace('\r', ' ').replace('\n', ' ').trim();
                if (!text.isEmpty()) ini.append(field.getKey()).append(" = ").append(text).append('\n');
            }
            Files.createDirectories(folder);
            Path file = folder.resolve("project.ini");
            Binaries.writeReplacing(file, ini.toString().getBytes(StandardCharsets.UTF_8));
            return file;
        } catch (IOException e) {
            throw new MojoFailureException("veltrix: cannot write under " + folder + ": " + e.getMessage());
        }
    }

    private static String manifestMainClass(File jar) throws MojoFailureException {
        try (JarFile file = new JarFile(jar)) {
            Manifest manifest = file.getManifest();
            return manifest == null ? null : manifest.getMainAttributes().getValue("Main-Class");
        } catch (IOException e) {
            throw new MojoFailureException("veltrix: " + jar + " cannot be read as a jar: " + e.getMessage());
        }
    }
}
