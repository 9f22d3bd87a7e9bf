package dev.veltrix.gradle;

import org.gradle.api.Action;
import org.gradle.api.file.ConfigurableFileCollection;
import org.gradle.api.file.RegularFileProperty;
import org.gradle.api.provider.MapProperty;
import org.gradle.api.provider.Property;
import org.gradle.api.tasks.Nested;

/**
 * {@code veltrix { }}: the settings of the Maven plugin's parameters, by the same names. Each is the
 * convention of the {@code veltrixPack} task's own property.
 */
public abstract class VeltrixExtension {
    /** An INI file with [Launcher] and [Package], as for {@code veltrix pack --config}. */
    public abstract RegularFileProperty getConfig();

    /** The class whose main method starts the application; by default the jar manifest's Main-Class. */
    public abstract Property<String> getMainClass();

    /** Options for the JVM, as the JvmOptions key takes them. */
    public abstract Property<String> getJvmOptions();

    /** The splash picture. */
    public abstract RegularFileProperty getSplash();

    /** The icon (.ico). */
    public abstract RegularFileProperty getIcon();

    /** A Windows Java runtime to carry inside the exe: a jlink folder or a .zip. */
    public abstract ConfigurableFileCollection getRuntime();

    /** A console launcher, for command-line tools. */
    public abstract Property<Boolean> getConsole();

    /** x64 or x86. */
    public abstract Property<String> getArch();

    /** [Launcher] keys by name, as {@code veltrix keys} lists them. */
    public abstract MapProperty<String, String> getKeys();

    /** The exe to write. */
    public abstract RegularFileProperty getOutputFile();

    /** The classifier a publication gives the exe; by default windows-x64 or windows-x86, -console for one. */
    public abstract Property<String> getClassifier();

    /** "native" or "wasm": which packer runs; by default the native one where one fits the host. */
    public abstract Property<String> getPacker();

    /** {@code sign { }}: signing after packing; nothing is signed while no keystore is named. */
    @Nested
    public abstract SignSettings getSign();

    public void sign(Action<? super SignSettings> action) {
        action.execute(getSign());
    }
}
