package dev.veltrix.maven;

import dev.veltrix.core.Binaries;
import dev.veltrix.core.Packer;
import dev.veltrix.core.ProjectDefaults;
import dev.veltrix.core.ProjectIni;
import dev.veltrix.core.Signer;
import dev.veltrix.core.SpringBootLayout;
import dev.veltrix.core.WasmPacker;
import java.io.File;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.maven.artifact.Artifact;
import org.apache.maven.execution.MavenSession;
import org.apache.maven.model.Organization;
import org.apache.maven.model.Plugin;
import org.apache.maven.model.PluginExecution;
import org.apache.maven.plugin.MojoFailureException;
import org.apache.maven.plugins.annotations.Component;
import org.apache.maven.plugins.annotations.LifecyclePhase;
import org.apache.maven.plugins.annotations.Mojo;
import org.apache.maven.plugins.annotations.Parameter;
import org.apache.maven.plugins.annotations.ResolutionScope;
import org.apache.maven.project.MavenProject;
import org.apache.maven.project.MavenProjectHelper;
import org.apache.maven.settings.Server;
import org.apache.maven.settings.crypto.DefaultSettingsDecryptionRequest;
import org.apache.maven.settings.crypto.SettingsDecrypter;
import org.apache.maven.settings.crypto.SettingsDecryptionResult;
import org.codehaus.plexus.util.xml.Xpp3Dom;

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

    /** Signs the exe after packing, before it is attached: see {@link Sign}. */
    @Parameter
    private Sign sign;

    /** Packs without signing, whatever {@code <sign>} says. */
    @Parameter(property = "veltrix.sign.skip", defaultValue = "false")
    private boolean signSkip;

    @Parameter(defaultValue = "${session}", readonly = true, required = true)
    private MavenSession session;

    @Component
    private SettingsDecrypter settingsDecrypter;

    /** The archives the defaults name, kept for the folders the WebAssembly packer is given. */
    private final List<File> inputs = new ArrayList<>();

    /**
     * The folders the WebAssembly packer may use, and nothing else of the host but its frame cache: the
     * project, its build folder and the output's, where each archive, the config, the pictures and the
     * runtime are.
     */
    private List<Path> moduleFolders(Path veltrixFolder) {
        List<File> files = new ArrayList<>(inputs);
        files.addAll(Arrays.asList(config, splash, icon, outputFile));
        List<Path> folders = new ArrayList<>(List.of(project.getBasedir().toPath(), buildDirectory.toPath(), veltrixFolder));
        folders.addAll(WasmPacker.foldersHolding(files, runtime));
        return WasmPacker.outermost(folders);
    }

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
        // Where the password is comes first: a mistake there fails before anything is written.
        boolean signing = sign != null && !sign.skip && !signSkip;
        String password = signing ? signingPassword() : null;
        Path folder = buildDirectory.toPath().resolve("veltrix");
        Packer packer = packer();
        Path defaults = writeDefaults(folder);

        List<String> arguments =
                Packer.packArguments(outputFile, checkedArch, config, defaults, settings, splash, icon, runtime, console);
        outputFile.getParentFile().mkdirs();
        for (String line : run(packer, arguments, environment, moduleFolders(folder))) getLog().info(line);
        if (signing) signOutput(password);
        if (attach) {
            String name = classifier != null && !classifier.isEmpty() ? classifier
                    : ProjectDefaults.classifier(checkedArch, console);
            projectHelper.attachArtifact(project, "exe", name, outputFile);
        }
        getLog().debug("veltrix: pack step took " + (System.nanoTime() - started) / 1000000 + " ms");
    }

    /** The keystore's password from where the build names it, or null when none is named. */
    private String signingPassword() throws MojoFailureException {
        String property = session.getUserProperties().getProperty(Signer.PASSWORD_PROPERTY,
                session.getSystemProperties().getProperty(Signer.PASSWORD_PROPERTY));
        try {
            return Signer.password(property, System.getenv(), serverPassword(), sign.storepass, "<sign><storepass>");
        } catch (IOException e) {
            throw new MojoFailureException(e.getMessage());
        }
    }

    /** Signs the output in place; never shows the password. */
    private void signOutput(String password) throws MojoFailureException {
        Signer.Settings settings = new Signer.Settings();
        settings.keystore = sign.keystore;
        settings.storetype = sign.storetype;
        settings.alias = sign.alias;
        settings.certfile = sign.certfile;
        settings.tsmode = sign.tsmode;
        settings.timestamp = sign.timestamp;
        settings.tsretries = sign.tsretries;
        settings.tsretrywait = sign.tsretrywait;
        settings.tsaurl = sign.tsaurl;
        try {
            getLog().info(Signer.sign(outputFile, settings, password));
        } catch (IOException e) {
            throw new MojoFailureException(e.getMessage());
        }
    }

    /** The password of the settings.xml server {@code <sign><server>} names, decrypted; null when none is named. */
    private String serverPassword() throws MojoFailureException {
        if (sign.server == null || sign.server.isEmpty()) return null;
        Server server = session.getSettings().getServer(sign.server);
        if (server == null) {
            throw new MojoFailureException("veltrix: sign: <server> " + sign.server + " is not among settings.xml's servers");
        }
        SettingsDecryptionResult result = settingsDecrypter.decrypt(new DefaultSettingsDecryptionRequest(server));
        if (!result.getProblems().isEmpty()) {
            throw new MojoFailureException("veltrix: sign: the password of settings.xml server " + sign.server
                    + " cannot be decrypted: " + result.getProblems().get(0).getMessage());
        }
        return result.getServer().getPassword();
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
        SpringBootLayout layout = layoutOf(jar);
        boolean boot = layout.repackaged() || springBootRepackages();
        String manifestMain = layout.mainClass;
        File packedJar = jar;
        boolean withDependencies = true;
        if (layout.repackaged()) {
            File original = SpringBootLayout.originalOf(jar);
            if (original != null) {
                packedJar = original; // stored under the jar's own name
                manifestMain = layout.startClass;
                getLog().info("veltrix: Spring Boot jar: packing its classes and dependencies as plain jars, with"
                        + " Start-Class " + layout.startClass + " as MainClass");
            } else {
                withDependencies = false;
                getLog().warn("veltrix: " + jar.getName() + " is a repackaged Spring Boot jar without its "
                        + jar.getName() + ".original beside it: packing it alone, run by Boot's own launcher");
            }
        } else if (boot && manifestMain == null) {
            manifestMain = pendingStartClass();
        }
        List<File> files = inputs;
        List<ProjectDefaults.Archive> archives = new ArrayList<>();
        files.add(packedJar);
        archives.add(new ProjectDefaults.Archive(project.getGroupId(), jar.getName()));
        Set<String> dependencyNames = new HashSet<>();
        for (Artifact artifact : withDependencies ? project.getArtifacts() : List.<Artifact>of()) {
            String scope = artifact.getScope();
            File file = artifact.getFile();
            if (!(Artifact.SCOPE_COMPILE.equals(scope) || Artifact.SCOPE_RUNTIME.equals(scope))) continue;
            if (!artifact.getArtifactHandler().isAddedToClasspath() || file == null || !file.isFile()) continue;
            dependencyNames.add(file.getName());
            if (layout.repackaged() && !layout.carries(file.getName())) continue;
            if (boot && !layout.repackaged() && SpringBootLayout.leftOutByRepackage(artifact.getGroupId(),
                    artifact.getArtifactId())) {
                continue;
            }
            files.add(file);
            archives.add(new ProjectDefaults.Archive(artifact.getGroupId(), file.getName()));
        }
        if (layout.repackaged() && withDependencies) {
            for (String missing : layout.unmatched(dependencyNames)) {
                getLog().warn("veltrix: " + missing + " is in the Spring Boot jar but no dependency of the project"
                        + " gives it; the exe lacks it");
            }
        }
        List<String> names = ProjectDefaults.storedNames(archives);
        boolean named = mainClass != null || (keys != null && keys.containsKey("MainClass"));
        if (manifestMain == null && config == null && !named) {
            if (boot) throw new MojoFailureException(SpringBootLayout.orderProblem(jar.getName()));
            throw new MojoFailureException("veltrix: " + jar.getName()
                    + " names no Main-Class in its manifest; set <mainClass> in the plugin's configuration");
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
        try {
            return ProjectIni.write(folder, "veltrix-maven-plugin", manifestMain, boot, files, names, fields);
        } catch (IOException e) {
            throw new MojoFailureException("veltrix: cannot write under " + folder + ": " + e.getMessage());
        }
    }

    private static SpringBootLayout layoutOf(File jar) throws MojoFailureException {
        try {
            return SpringBootLayout.read(jar);
        } catch (IOException e) {
            throw new MojoFailureException("veltrix: " + jar + " cannot be read as a jar: " + e.getMessage());
        }
    }

    /** spring-boot-maven-plugin as the project's build declares it; null when it does not. */
    private Plugin springBootPlugin() {
        for (Plugin plugin : project.getBuildPlugins()) {
            if (SpringBootLayout.PLUGIN_KEY.equals(plugin.getKey())) return plugin;
        }
        return null;
    }

    /** The project's build runs spring-boot-maven-plugin's repackage (it may not have run yet). */
    private boolean springBootRepackages() {
        Plugin plugin = springBootPlugin();
        if (plugin == null) return false;
        for (PluginExecution execution : plugin.getExecutions()) {
            if (execution.getGoals().contains("repackage")) return true;
        }
        return false;
    }

    /**
     * Before repackage has run, the application's class where the project names it: a repackaged jar
     * attached under a classifier, the start-class property, or spring-boot-maven-plugin's mainClass.
     */
    private String pendingStartClass() throws MojoFailureException {
        for (Artifact attached : project.getAttachedArtifacts()) {
            File file = attached.getFile();
            if (file == null || !file.isFile() || !file.getName().endsWith(".jar")) continue;
            SpringBootLayout layout = layoutOf(file);
            if (layout.repackaged()) return layout.startClass;
        }
        String property = project.getProperties().getProperty("start-class");
        if (property != null && !property.trim().isEmpty()) return property.trim();
        Plugin plugin = springBootPlugin();
        if (plugin != null && plugin.getConfiguration() instanceof Xpp3Dom) {
            Xpp3Dom main = ((Xpp3Dom) plugin.getConfiguration()).getChild("mainClass");
            if (main != null && main.getValue() != null && !main.getValue().trim().isEmpty()
                    && !main.getValue().contains("${")) {
                return main.getValue().trim();
            }
        }
        return null;
    }
}
