package dev.veltrix.gradle;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import dev.veltrix.core.Packer;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.jar.Attributes;
import java.util.jar.JarOutputStream;
import java.util.jar.Manifest;
import java.util.zip.ZipEntry;
import org.gradle.api.GradleException;
import org.gradle.api.Project;
import org.gradle.testfixtures.ProjectBuilder;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The plugin through Gradle's own API (ProjectBuilder, Gradle 8.10): no Gradle distribution is reachable
 * here, so no build runs it end to end; the task's action runs as Gradle would run it.
 */
class VeltrixPluginTest {
    @TempDir Path work;

    private Project project() {
        Project project = ProjectBuilder.builder().withProjectDir(work.toFile()).withName("greeter").build();
        project.getPluginManager().apply("java");
        project.getPluginManager().apply("dev.veltrix");
        project.setVersion("1.2.0-beta-1");
        project.setDescription("Veltrix Greeter");
        return project;
    }

    private File jar(String name, String mainClass) throws IOException {
        Manifest manifest = new Manifest();
        manifest.getMainAttributes().put(Attributes.Name.MANIFEST_VERSION, "1.0");
        if (mainClass != null) manifest.getMainAttributes().put(Attributes.Name.MAIN_CLASS, mainClass);
        Path jar = Files.createDirectories(work.resolve("jars")).resolve(name);
        try (JarOutputStream out = new JarOutputStream(Files.newOutputStream(jar), manifest)) {
            out.putNextEntry(new ZipEntry(mainClass == null ? "lib/Util.class" : "app/Main.class"));
            out.write(new byte[] {(byte) 0xca, (byte) 0xfe, (byte) 0xba, (byte) 0xbe});
        }
        return jar.toFile();
    }

    @Test
    void withoutTheJavaPluginThereIsNothingToPack() {
        Project project = ProjectBuilder.builder().withProjectDir(work.toFile()).build();
        project.getPluginManager().apply("dev.veltrix");
        assertNotNull(project.getExtensions().findByName("veltrix"));
        assertNull(project.getTasks().findByName("veltrixPack"));
    }

    @Test
    void theTaskTakesItsDefaultsFromTheProject() {
        Project project = project();
        VeltrixPackTask task = (VeltrixPackTask) project.getTasks().getByName("veltrixPack");
        assertEquals("greeter", task.getProjectName().get());
        assertEquals("1.2.0-beta-1", task.getProjectVersion().get());
        assertEquals("Veltrix Greeter", task.getProjectDescription().get());
        assertEquals(new File(work.toFile(), "build/libs/greeter-1.2.0-beta-1.jar"), task.getJar().get().getAsFile());
        assertEquals(new File(work.toFile(), "build/libs/greeter-1.2.0-beta-1.exe"),
                task.getOutputFile().get().getAsFile());
        assertEquals("x64", task.getArch().get());
        assertEquals(false, task.getConsole().get());
        VeltrixExtension veltrix = project.getExtensions().getByType(VeltrixExtension.class);
        assertEquals("windows-x64", veltrix.getClassifier().get());
        veltrix.getConsole().set(true);
        veltrix.getArch().set("x86");
        assertEquals("windows-x86-console", veltrix.getClassifier().get());
        assertEquals(true, task.getConsole().get());
        // The jar task's archive is an input: building the exe builds the jar first.
        assertTrue(task.getTaskDependencies().getDependencies(task).contains(project.getTasks().getByName("jar")));
    }

    @Test
    void theTaskDeclaresItsInputsAndOutput() {
        Project project = project();
        VeltrixPackTask task = (VeltrixPackTask) project.getTasks().getByName("veltrixPack");
        Map<String, Object> inputs = task.getInputs().getProperties();
        for (String name : List.of("projectName", "projectVersion", "console", "arch", "keys")) {
            assertTrue(inputs.containsKey(name), name + " in " + inputs.keySet());
        }
        assertTrue(task.getOutputs().getHasOutput());
        assertEquals(List.of(new File(work.toFile(), "build/libs/greeter-1.2.0-beta-1.exe")),
                List.copyOf(task.getOutputs().getFiles().getFiles()));
        assertTrue(task.getInputs().getHasInputs());
    }

    @ParameterizedTest
    @ValueSource(strings = {"native", "wasm"})
    void runningTheTaskPacksAnExeThatInspectReadsBack(String packer) throws Exception {
        Project project = project();
        VeltrixPackTask task = (VeltrixPackTask) project.getTasks().getByName("veltrixPack");
        task.getJar().set(jar("greeter-1.2.0-beta-1.jar", "app.Main"));
        task.getRuntimeClasspath().setFrom(jar("commons.jar", null));
        VeltrixExtension veltrix = project.getExtensions().getByType(VeltrixExtension.class);
        veltrix.getConsole().set(true);
        veltrix.getKeys().put("StdoutMode", "1");
        veltrix.getPacker().set(packer);
        task.pack();
        File exe = task.getOutputFile().get().getAsFile();
        assertTrue(exe.isFile());
        Packer inspector = Packer.choose("native", "veltrix.packer", work.resolve("inspector"));
        Packer.Outcome shown = inspector.run(List.of("inspect", exe.getPath()), Map.of(), List.of(work));
        String text = String.join("\n", shown.output);
        assertTrue(text.contains("MainClass = app.Main"), text);
        assertTrue(text.contains("greeter-1.2.0-beta-1.jar") && text.contains("commons.jar"), text);
        assertTrue(text.contains("ProductVersion = 1.2.0-beta-1"), text);
        assertTrue(text.contains("StdoutMode = 1"), text);
        assertTrue(text.contains("console"), text);
    }

    @Test
    void aJarWithoutMainClassFailsWithOneLine() throws Exception {
        Project project = project();
        VeltrixPackTask task = (VeltrixPackTask) project.getTasks().getByName("veltrixPack");
        task.getJar().set(jar("greeter-1.2.0-beta-1.jar", null));
        GradleException failure = assertThrows(GradleException.class, task::pack);
        assertEquals("veltrix: greeter-1.2.0-beta-1.jar names no Main-Class in its manifest; set mainClass in"
                + " veltrix { }", failure.getMessage());
    }
}
