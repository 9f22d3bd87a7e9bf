package dev.veltrix.gradle;

import dev.veltrix.core.Binaries;
import dev.veltrix.core.Packer;
import dev.veltrix.core.Signer;
import dev.veltrix.core.ProjectDefaults;
import dev.veltrix.core.ProjectIni;
import dev.veltrix.core.WasmPacker;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.jar.JarFile;
import org.gradle.api.DefaultTask;
import org.gradle.api.GradleException;
import org.gradle.api.file.ConfigurableFileCollection;
import org.gradle.api.file.DirectoryProperty;
import org.gradle.api.file.RegularFileProperty;
import org.gradle.api.provider.MapProperty;
import org.gradle.api.provider.Property;
import org.gradle.api.tasks.CacheableTask;
import org.gradle.api.tasks.Classpath;
import org.gradle.api.tasks.Input;
import org.gradle.api.tasks.InputFile;
import org.gradle.api.tasks.InputFiles;
import org.gradle.api.tasks.Internal;
import org.gradle.api.tasks.Nested;
import org.gradle.api.tasks.Optional;
import org.gradle.api.tasks.OutputFile;
import org.gradle.api.tasks.PathSensitive;
import org.gradle.api.tasks.PathSensitivity;
import org.gradle.api.tasks.TaskAction;

/**
 * Packs the project's jar and its runtime class path into a Windows launcher .exe, with the project's
 * version and description. Its inputs and output are declared, so Gradle's up-to-date check and build cache
 * see the exe as the result of them; the action reads nothing of the project (configuration cache).
 */
@CacheableTask
public abstract class VeltrixPackTask extends DefaultTask {
    /** The project's jar: the jar task's archive. */
    @InputFile
    @PathSensitive(PathSensitivity.NAME_ONLY)
    public abstract RegularFileProperty getJar();

    /** The archives after the jar, in order: runtimeClasspath. */
    @Classpath
    public abstract ConfigurableFileCollection getRuntimeClasspath();

    @Input
    public abstract Property<String> getProjectName();

    @Input
    public abstract Property<String> getProjectVersion();

    @Input
    @Optional
    public abstract Property<String> getProjectDescription();

    @InputFile
    @Optional
    @PathSensitive(PathSensitivity.NONE)
    public abstract RegularFileProperty getConfig();

    @Input
    @Optional
    public abstract Property<String> getMainClass();

    @Input
    @Optional
    public abstract Property<String> getJvmOptions();

    @InputFile
    @Optional
    @PathSensitive(PathSensitivity.NAME_ONLY)
    public abstract RegularFileProperty getSplash();

    @InputFile
    @Optional
    @PathSensitive(PathSensitivity.NONE)
    public abstract RegularFileProperty getIcon();

    @InputFiles
    @PathSensitive(PathSensitivity.RELATIVE)
    public abstract ConfigurableFileCollection getRuntime();

    @Input
    public abstract Property<Boolean> getConsole();

    @Input
    public abstract Property<String> getArch();

    @Input
    public abstract MapProperty<String, String> getKeys();

    /** Which packer runs: both write the same bytes, so it is no input. */
    @Internal
    public abstract Property<String> getPacker();

    /** Where the task keeps the packer, the stubs and the defaults it writes. */
    @Internal
    public abstract DirectoryProperty getWorkFolder();

    @OutputFile
    public abstract RegularFileProperty getOutputFile();

    /** Signing after packing. */
    @Nested
    public abstract SignSettings getSign();

    /** The password from -Pveltrix.sign.storepass; never an input, so Gradle keeps it nowhere. */
    @Internal
    public abstract Property<String> getStorepassGiven();

    @TaskAction
    public void pack() {
        String arch = ProjectDefaults.arch(getArch().get());
        if (arch == null) throw new GradleException("veltrix: arch " + getArch().get() + ": use x64 or x86");
        Path folder = getWorkFolder().get().getAsFile().toPath();
        File jar = getJar().get().getAsFile();
        File out = getOutputFile().get().getAsFile();
        try {
            // Where the password is comes first: a mistake there fails before anything is written.
            SignSettings sign = getSign();
            boolean signing = sign.getKeystore().isPresent() && !sign.getSkip().get();
            String password = signing ? Signer.password(getStorepassGiven().getOrNull(), System.getenv(), null,
                    sign.getStorepass().getOrNull(), "sign { storepass }") : null;
            Packer packer = Packer.choose(getPacker().getOrNull(), "veltrix.packer", folder.resolve("bin"));
            getLogger().debug(packer.description);
            Path defaults = writeDefaults(folder, jar);
            List<String> settings = new ArrayList<>();
            if (getMainClass().isPresent()) settings.add("MainClass=" + getMainClass().get());
            if (getJvmOptions().isPresent()) settings.add("JvmOptions=" + getJvmOptions().get());
            for (Map.Entry<String, String> key : getKeys().get().entrySet()) settings.add(key.getKey() + "=" + key.getValue());
            File runtime = getRuntime().isEmpty() ? null : getRuntime().getFiles().iterator().next();
            List<String> arguments = Packer.packArguments(out, arch, fileOf(getConfig()), defaults, settings,
                    fileOf(getSplash()), fileOf(getIcon()), runtime, getConsole().get());
            Files.createDirectories(out.getAbsoluteFile().getParentFile().toPath());
            List<File> files = new ArrayList<>(List.of(jar, out));
            files.addAll(getRuntimeClasspath().getFiles());
            files.addAll(Arrays.asList(fileOf(getConfig()), fileOf(getSplash()), fileOf(getIcon())));  // nulls left out
            List<Path> folders = new ArrayList<>(List.of(folder));
            folders.addAll(WasmPacker.foldersHolding(files, runtime));
            Packer.Outcome outcome = packer.run(arguments, Map.of(), WasmPacker.outermost(folders));
            for (String line : outcome.warnings) getLogger().warn(line);
            for (String line : outcome.earlier) getLogger().error(line);
            if (outcome.refusal != null) throw new GradleException(outcome.refusal);
            for (String line : outcome.output) getLogger().lifecycle(line);
            if (signing) signOutput(sign, out, password);
        } catch (IOException e) {
            String line = e.getMessage();
            throw new GradleException(line.startsWith("veltrix: ") ? line : "veltrix: " + line, e);
        }
    }

    private static File fileOf(RegularFileProperty property) {
        return property.isPresent() ? property.get().getAsFile() : null;
    }

    /** Signs the output in place; the password never reaches the log. */
    private void signOutput(SignSettings sign, File out, String password) throws IOException {
        Signer.Settings settings = new Signer.Settings();
        settings.keystore = sign.getKeystore().get();
        settings.storetype = sign.getStoretype().getOrNull();
        settings.alias = sign.getAlias().getOrNull();
        settings.certfile = sign.getCertfile().getOrNull();
        settings.tsmode = sign.getTsmode().getOrNull();
        settings.timestamp = sign.getTimestamp().get();
        settings.tsretries = sign.getTsretries().get();
        settings.tsretrywait = sign.getTsretrywait().get();
        settings.tsaurl = sign.getTsaurl().getOrNull();
        getLogger().lifecycle(Signer.sign(out, settings, password));
    }

    /** The project defaults: the jar's Main-Class, the jar and the runtime class path, the version fields. */
    private Path writeDefaults(Path folder, File jar) throws IOException {
        String manifestMain;
        try (JarFile file = new JarFile(jar)) {
            manifestMain = file.getManifest() == null ? null
                    : file.getManifest().getMainAttributes().getValue("Main-Class");
        }
        if (manifestMain == null && !getConfig().isPresent() && !getMainClass().isPresent()
                && !getKeys().get().containsKey("MainClass")) {
            throw new IOException(jar.getName() + " names no Main-Class in its manifest; set mainClass in veltrix { }");
        }
        List<File> files = new ArrayList<>(List.of(jar));
        List<ProjectDefaults.Archive> archives = new ArrayList<>(List.of(new ProjectDefaults.Archive("", jar.getName())));
        for (File file : getRuntimeClasspath()) {
            if (!file.isFile() || !file.getName().endsWith(".jar")) continue;
            files.add(file);
            archives.add(new ProjectDefaults.Archive("", file.getName()));
        }
        ProjectDefaults.NumericVersion version = ProjectDefaults.numericVersion(getProjectVersion().get());
        if (version.warning != null) getLogger().warn("veltrix: " + version.warning);
        String description = getProjectDescription().getOrElse(getProjectName().get());
        Map<String, String> fields = new LinkedHashMap<>();
        fields.put("Version", version.version);
        fields.put("ProductVersion", getProjectVersion().get());
        fields.put("ProductName", getProjectName().get());
        fields.put("FileDescription", description);
        return ProjectIni.write(folder, "the dev.veltrix Gradle plugin", manifestMain, false, files,
                ProjectDefaults.storedNames(archives), fields);
    }
}
