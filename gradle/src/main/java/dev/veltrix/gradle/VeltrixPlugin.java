package dev.veltrix.gradle;

import dev.veltrix.core.ProjectDefaults;
import dev.veltrix.core.Signer;
import org.gradle.api.Plugin;
import org.gradle.api.Project;
import org.gradle.api.plugins.JavaPlugin;
import org.gradle.api.tasks.TaskProvider;
import org.gradle.api.tasks.bundling.Jar;

/**
 * {@code plugins { id("dev.veltrix") }}: a {@code veltrix { }} extension and a {@code veltrixPack} task that
 * packs the jar task's archive and runtimeClasspath into a Windows launcher .exe, once the java plugin is
 * applied.
 */
public class VeltrixPlugin implements Plugin<Project> {
    @Override
    public void apply(Project project) {
        VeltrixExtension veltrix = project.getExtensions().create("veltrix", VeltrixExtension.class);
        veltrix.getConsole().convention(false);
        veltrix.getArch().convention("x64");
        SignSettings sign = veltrix.getSign();
        sign.getTimestamp().convention(true);
        sign.getTsretries().convention(3);
        sign.getTsretrywait().convention(10);
        sign.getSkip().convention(project.getProviders().gradleProperty("veltrix.sign.skip")
                .map(value -> value.isEmpty() || Boolean.parseBoolean(value)).orElse(false));
        project.getPlugins().withType(JavaPlugin.class, java -> register(project, veltrix));
    }

    private static void register(Project project, VeltrixExtension veltrix) {
        TaskProvider<Jar> jar = project.getTasks().named(JavaPlugin.JAR_TASK_NAME, Jar.class);
        project.getTasks().register("veltrixPack", VeltrixPackTask.class, task -> {
            task.setGroup("build");
            task.setDescription("Packs the jar and its runtime class path into a Windows launcher .exe");
            task.getJar().convention(jar.flatMap(Jar::getArchiveFile));
            task.getRuntimeClasspath().from(project.getConfigurations().named(JavaPlugin.RUNTIME_CLASSPATH_CONFIGURATION_NAME));
            // Read when the task graph is ready: a build script sets them after the plugins block.
            task.getProjectName().convention(project.provider(project::getName));
            task.getProjectVersion().convention(project.provider(() -> String.valueOf(project.getVersion())));
            task.getProjectDescription().convention(project.provider(project::getDescription));
            task.getConfig().convention(veltrix.getConfig());
            task.getMainClass().convention(veltrix.getMainClass());
            task.getJvmOptions().convention(veltrix.getJvmOptions());
            task.getSplash().convention(veltrix.getSplash());
            task.getIcon().convention(veltrix.getIcon());
            task.getRuntime().from(veltrix.getRuntime());
            task.getConsole().convention(veltrix.getConsole());
            task.getArch().convention(veltrix.getArch());
            task.getKeys().convention(veltrix.getKeys());
            task.getPacker().convention(veltrix.getPacker().orElse(project.getProviders()
                    .gradleProperty("veltrix.packer")));
            task.getSign().conventionsOf(veltrix.getSign());
            task.getStorepassGiven().convention(project.getProviders().gradleProperty(Signer.PASSWORD_PROPERTY));
            task.getWorkFolder().convention(project.getLayout().getBuildDirectory().dir("veltrix"));
            task.getOutputFile().convention(veltrix.getOutputFile().orElse(project.getLayout().getBuildDirectory()
                    .file(jar.flatMap(Jar::getArchiveFileName).map(file -> "libs/" + file.replaceAll("\\.jar$", "")
                            + ".exe"))));
        });
        veltrix.getClassifier().convention(veltrix.getArch().zip(veltrix.getConsole(), ProjectDefaults::classifier));
    }
}
