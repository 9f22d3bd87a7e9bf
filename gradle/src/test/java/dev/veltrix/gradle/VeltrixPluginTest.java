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
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.jar.Attributes;
import java.util.jar.JarOutputStream;
import java.util.jar.Manifest;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.zip.ZipEntry;
import org.gradle.api.GradleException;
import org.gradle.api.Project;
import org.gradle.api.provider.MapProperty;
import org.gradle.api.provider.Property;
import org.gradle.testfixtures.ProjectBuilder;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The plugin through Gradle's own API (ProjectBuilder, Gradle 8.10): no Gradle distribution is reachable
 * here, so no build runs it end to end; the task's action runs as Gradle would run it.
 */
@SuppressWarnings("unchecked")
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

    /** The fenced block that follows {@code after} in the README. */
    private static String readmeBlock(String readme, String after) {
        int at = readme.indexOf(after);
        assertTrue(at >= 0, after);
        int start = readme.indexOf("```", at);
        start = readme.indexOf('\n', start) + 1;
        return readme.substring(start, readme.indexOf("```", start));
    }

    /**
     * The README's build scripts: the Groovy one's {@code veltrix { }} block runs as written, through Gradle's
     * own script support, and its {@code plugins { }} block names this plugin's id and version (ProjectBuilder
     * cannot resolve a plugins block); each line of the Kotlin one's block is the same call made on the
     * extension, and both leave the same settings, with which the task packs.
     */
    @Test
    void theReadmesBuildScriptsConfigureThePluginAsWritten() throws Exception {
        Path root = Path.of(System.getProperty("user.dir")).getParent();
        String readme = Files.readString(root.resolve("README.md"));
        String version = Files.readString(root.resolve("VERSION")).trim();
        String groovy = readmeBlock(readme, "In `build.gradle` (Groovy DSL):");
        String kotlin = readmeBlock(readme, "or `build.gradle.kts` (Kotlin DSL):");
        assertTrue(readmeBlock(readme, "`settings.gradle`:").contains("mavenLocal()"));
        String marker = Files.readString(root.resolve("gradle/marker/pom.xml"));
        assertTrue(marker.contains("<artifactId>dev.veltrix.gradle.plugin</artifactId>\n  <version>" + version), marker);

        Matcher plugins = Pattern.compile("(?s)^plugins \\{(.*?)\\}\n").matcher(groovy);
        assertTrue(plugins.find(), groovy);
        assertEquals(List.of("id 'java'", "id 'dev.veltrix' version '" + version + "'"),
                plugins.group(1).strip().lines().map(String::strip).collect(Collectors.toList()));
        Path script = Files.writeString(work.resolve("veltrix.gradle"), groovy.substring(plugins.end()));
        Project fromGroovy = project();
        fromGroovy.apply(Map.of("from", script.toFile()));

        assertTrue(kotlin.contains("id(\"dev.veltrix\") version \"" + version + "\""), kotlin);
        Project fromKotlin = project();
        VeltrixExtension extension = fromKotlin.getExtensions().getByType(VeltrixExtension.class);
        String block = kotlin.substring(kotlin.indexOf("veltrix {") + "veltrix {".length(), kotlin.lastIndexOf('}'));
        Pattern call = Pattern.compile("(\\w+)\\.(set|put)\\((.*)\\)");
        for (String line : block.strip().lines().map(String::strip).collect(Collectors.toList())) {
            Matcher m = call.matcher(line);
            assertTrue(m.matches(), line);
            String getter = "get" + Character.toUpperCase(m.group(1).charAt(0)) + m.group(1).substring(1);
            Object property = VeltrixExtension.class.getMethod(getter).invoke(extension);
            List<Object> values = new ArrayList<>();
            for (String word : m.group(3).split(",\\s*")) {
                values.add(word.startsWith("\"") ? word.substring(1, word.length() - 1) : Boolean.valueOf(word));
            }
            if (m.group(2).equals("set")) ((Property<Object>) property).set(values.get(0));
            else ((MapProperty<Object, Object>) property).put(values.get(0), values.get(1));
        }

        VeltrixExtension groovySet = fromGroovy.getExtensions().getByType(VeltrixExtension.class);
        assertEquals(true, groovySet.getConsole().get());
        assertEquals(Map.of("StdoutMode", "1"), groovySet.getKeys().get());
        assertEquals(groovySet.getConsole().get(), extension.getConsole().get());
        assertEquals(groovySet.getKeys().get(), extension.getKeys().get());
        VeltrixPackTask task = (VeltrixPackTask) fromGroovy.getTasks().getByName("veltrixPack");
        task.getJar().set(jar("greeter-1.2.0-beta-1.jar", "app.Main"));
        task.pack();
        Packer inspector = Packer.choose("native", "veltrix.packer", work.resolve("inspector"));
        Packer.Outcome shown = inspector.run(List.of("inspect", task.getOutputFile().get().getAsFile().getPath()),
                Map.of(), List.of(work));
        String text = String.join("\n", shown.output);
        assertTrue(text.contains("StdoutMode = 1") && text.contains("console"), text);
    }

    /** A PKCS#12 keystore with one self-signed code-signing key, made by the JDK's keytool. */
    private Path keystore() throws Exception {
        Path p12 = work.resolve("codesign.p12");
        Process keytool = new ProcessBuilder(Path.of(System.getProperty("java.home"), "bin", "keytool").toString(),
                "-genkeypair", "-keystore", p12.toString(), "-storetype", "PKCS12", "-storepass", "gradle-pass",
                "-alias", "codesign", "-keyalg", "RSA", "-keysize", "2048", "-dname", "CN=Gradle Test Signer",
                "-ext", "EKU=codeSigning", "-validity", "2").redirectErrorStream(true).start();
        String said = new String(keytool.getInputStream().readAllBytes());
        assertEquals(0, keytool.waitFor(), said);
        Files.writeString(work.resolve("storepass.txt"), "gradle-pass\n");
        return p12;
    }

    @ParameterizedTest
    @ValueSource(strings = {"signed", "skipped", "password-in-script", "wrong-password"})
    void theSignBlockSignsThePackedExe(String row) throws Exception {
        Project project = project();
        VeltrixPackTask task = (VeltrixPackTask) project.getTasks().getByName("veltrixPack");
        task.getJar().set(jar("greeter-1.2.0-beta-1.jar", "app.Main"));
        SignSettings sign = project.getExtensions().getByType(VeltrixExtension.class).getSign();
        sign.getKeystore().set(keystore().toString());
        sign.getStorepass().set("file:" + work.resolve("storepass.txt"));
        sign.getTimestamp().set(false);
        if (row.equals("skipped")) sign.getSkip().set(true);
        if (row.equals("password-in-script")) sign.getStorepass().set("gradle-pass");
        if (row.equals("wrong-password")) Files.writeString(work.resolve("storepass.txt"), "not-it");
        // The password is no input: Gradle writes inputs into its caches.
        assertTrue(task.getInputs().getProperties().containsKey("sign.keystore"), task.getInputs().getProperties().toString());
        assertTrue(task.getInputs().getProperties().keySet().stream().noneMatch(k -> k.contains("storepass")));
        File exe = task.getOutputFile().get().getAsFile();
        if (row.startsWith("password") || row.startsWith("wrong")) {
            GradleException failure = assertThrows(GradleException.class, task::pack);
            assertEquals(row.startsWith("wrong") ? "veltrix: sign: the password of keystore " + work.resolve("codesign.p12")
                    + " is wrong" : "veltrix: sign: sign { storepass } holds a password in the build file; name where"
                    + " it is instead (env:NAME or file:PATH), or give it through VELTRIX_SIGN_STOREPASS,"
                    + " -Dveltrix.sign.storepass or a settings.xml server", failure.getMessage());
            assertTrue(!exe.exists(), "no unsigned exe is left where the signed one was asked for");
            return;
        }
        task.pack();
        Packer inspector = Packer.choose("native", "veltrix.packer", work.resolve("inspector"));
        String text = String.join("\n", inspector.run(List.of("inspect", exe.getPath()), Map.of(), List.of(work)).output);
        // jsign leaves a self-signed certificate out of the signature.
        assertTrue(text.contains(row.equals("signed")
                ? "Signer = its certificate is not in the signature; issued by CN=Gradle Test Signer" : "Signed = no"), text);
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
