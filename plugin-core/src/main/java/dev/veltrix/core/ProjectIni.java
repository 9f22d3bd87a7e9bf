package dev.veltrix.core;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.List;
import java.util.Map;

/**
 * The INI of project defaults a plugin writes for {@code veltrix pack --defaults} (or as the config when the
 * build names none): the main class, the archives in order, the version fields. It is written, never read
 * back by the plugin.
 */
public final class ProjectIni {
    private ProjectIni() {}

    /**
     * Writes {@code folder}/project.ini. {@code files} are the archives and {@code names} the names each is
     * stored under (ProjectDefaults.storedNames); one stored under another name is copied under it into
     * {@code folder}/archives, since the packer names an archive by its file. Empty or null fields are left
     * out, and line breaks in them become spaces.
     *
     * @throws IOException with one line naming the problem
     */
    public static Path write(Path folder, String tool, String mainClass, boolean stopByExit, List<File> files,
            List<String> names, Map<String, String> fields) throws IOException {
        StringBuilder ini = new StringBuilder("; written by " + tool + " from the project; not read again\n");
        ini.append("[Launcher]\n");
        if (mainClass != null) ini.append("MainClass = ").append(mainClass).append('\n');
        // A second call of a Boot application's main would start a second application: its service
        // stops through System.exit, which closes the context and runs @PreDestroy.
        if (stopByExit) ini.append("StopByExit = 1\n");
        ini.append("[Package]\n");
        Path renamed = folder.resolve("archives");
        for (int i = 0; i < files.size(); ++i) {
            Path path = files.get(i).toPath().toAbsolutePath();
            if (!names.get(i).equals(files.get(i).getName())) {
                Files.createDirectories(renamed);
                Path copy = renamed.resolve(names.get(i));
                Files.copy(path, copy, StandardCopyOption.REPLACE_EXISTING);
                path = copy.toAbsolutePath();
            }
            if (path.toString().indexOf('\n') >= 0 || path.toString().indexOf('\r') >= 0) {
                throw new IOException(path + ": a path with a line break cannot be packed");
            }
            ini.append("Archives = ").append(path).append('\n');
        }
        for (Map.Entry<String, String> field : fields.entrySet()) {
            String value = field.getValue();
            String text = value == null ? "" : value.replace('\r', ' ').replace('\n', ' ').trim();
            if (!text.isEmpty()) ini.append(field.getKey()).append(" = ").append(text).append('\n');
        }
        Files.createDirectories(folder);
        Path file = folder.resolve("project.ini");
        Binaries.writeReplacing(file, ini.toString().getBytes(StandardCharsets.UTF_8));
        return file;
    }
}
