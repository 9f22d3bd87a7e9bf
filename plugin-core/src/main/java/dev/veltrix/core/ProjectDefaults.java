package dev.veltrix.core;

import java.time.OffsetDateTime;
import java.time.format.DateTimeParseException;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/** What the plugin derives from the project: the version fields, the classifier, the archives' names. */
public final class ProjectDefaults {
    private ProjectDefaults() {}

    /** A Windows file version from a Maven version, and the warning to give when it falls back to 0.0.0.0. */
    public static final class NumericVersion {
        public final String version;
        public final String warning; // null: none

        NumericVersion(String version, String warning) {
            this.version = version;
            this.warning = warning;
        }
    }

    /**
     * The leading dot-separated numbers of {@code projectVersion} (at most four, missing ones 0):
     * 1.0-beta-2 gives 1.0.0.0. Without such a part, or with a number above 65535, 0.0.0.0 and a warning.
     */
    public static NumericVersion numericVersion(String projectVersion) {
        List<String> parts = new ArrayList<>();
        int at = 0;
        while (parts.size() < 4) {
            int start = at;
            while (at < projectVersion.length() && Character.isDigit(projectVersion.charAt(at))
                    && projectVersion.charAt(at) < 0x80) {
                ++at;
            }
            if (at == start) break;
            parts.add(projectVersion.substring(start, at));
            if (at + 1 < projectVersion.length() && projectVersion.charAt(at) == '.'
                    && Character.isDigit(projectVersion.charAt(at + 1))) {
                ++at;
            } else {
                break;
            }
        }
        String fallback = "0.0.0.0";
        if (parts.isEmpty()) {
            return new NumericVersion(fallback, "project version " + projectVersion
                    + " has no leading number, so the exe's file version is " + fallback);
        }
        StringBuilder version = new StringBuilder();
        for (int i = 0; i < 4; ++i) {
            String part = i < parts.size() ? parts.get(i) : "0";
            String digits = part.replaceFirst("^0+(?=.)", "");
            if (digits.length() > 5 || Integer.parseInt(digits) > 65535) {
                return new NumericVersion(fallback, "project version " + projectVersion + " holds " + part
                        + ", above the 65535 a Windows file version allows, so the exe's file version is "
                        + fallback);
            }
            version.append(i == 0 ? "" : ".").append(digits);
        }
        return new NumericVersion(version.toString(), null);
    }

    /** "Copyright © 2024 Example Corp", leaving out what is missing; empty when both are. */
    public static String copyright(String inceptionYear, String organization) {
        String year = inceptionYear == null ? "" : inceptionYear.trim();
        String owner = organization == null ? "" : organization.trim();
        if (year.isEmpty() && owner.isEmpty()) return "";
        return ("Copyright \u00a9 " + year + " " + owner).trim().replaceAll(" +", " ");
    }

    /** x64 or x86 for the packer's --arch and its aliases; null for anything else. */
    public static String arch(String arch) {
        switch (arch.toLowerCase(Locale.ROOT)) {
            case "x64":
            case "amd64":
            case "x86_64":
                return "x64";
            case "x86":
            case "i386":
            case "i686":
                return "x86";
            default:
                return null;
        }
    }

    /** The attached artifact's default classifier: windows-x64, windows-x86, with -console for a console exe. */
    public static String classifier(String arch, boolean console) {
        return "windows-" + arch + (console ? "-console" : "");
    }

    /**
     * SOURCE_DATE_EPOCH from project.build.outputTimestamp: seconds, or an ISO-8601 time with its offset. Null
     * when unset or one character (Maven's way of turning it off).
     *
     * @throws IllegalArgumentException naming the value when it is neither
     */
    public static Long epochSeconds(String outputTimestamp) {
        if (outputTimestamp == null || outputTimestamp.trim().length() < 2) return null;
        String value = outputTimestamp.trim();
        boolean digits = true;
        for (int i = 0; i < value.length(); ++i) digits = digits && value.charAt(i) >= '0' && value.charAt(i) <= '9';
        if (digits) {
            try {
                return Long.parseLong(value);
            } catch (NumberFormatException tooLong) {
                // named below
            }
        } else {
            try {
                long seconds = OffsetDateTime.parse(value).toEpochSecond();
                if (seconds >= 0) return seconds;
            } catch (DateTimeParseException notIso) {
                // named below
            }
        }
        throw new IllegalArgumentException("project.build.outputTimestamp " + value
                + " is neither an ISO-8601 time (such as 2024-01-15T10:00:00Z) nor seconds since 1970");
    }

    /** An archive to pack: the group it comes from and its file's name. */
    public static final class Archive {
        public final String groupId;
        public final String fileName;

        public Archive(String groupId, String fileName) {
            this.groupId = groupId;
            this.fileName = fileName;
        }
    }

    /**
     * The name each archive is stored under: its file name, or groupId-fileName where another archive has the
     * same file name (ignoring case, as Windows does), so that no name is packed twice.
     */
    public static List<String> storedNames(List<Archive> archives) {
        Map<String, Integer> count = new HashMap<>();
        for (Archive archive : archives) {
            String folded = archive.fileName.toLowerCase(Locale.ROOT);
            count.put(folded, count.getOrDefault(folded, 0) + 1);
        }
        List<String> names = new ArrayList<>();
        for (Archive archive : archives) {
            boolean shared = count.get(archive.fileName.toLowerCase(Locale.ROOT)) > 1;
            names.add(shared ? archive.groupId + "-" + archive.fileName : archive.fileName);
        }
        return names;
    }
}
