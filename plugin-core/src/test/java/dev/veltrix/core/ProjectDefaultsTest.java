package dev.veltrix.core;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

public class ProjectDefaultsTest {
    /** Maven versions, the file version each gives, and whether it warns. */
    @ParameterizedTest
    @CsvSource({
        "1.0-beta-2, 1.0.0.0, false",
        "1.2.3, 1.2.3.0, false",
        "1.2-SNAPSHOT, 1.2.0.0, false",
        "2.0.1.7, 2.0.1.7, false",
        "2.0.1.7.9, 2.0.1.7, false",
        "3, 3.0.0.0, false",
        "1.0.0-rc.1, 1.0.0.0, false",
        "01.007, 1.7.0.0, false",
        "65535.65535.65535.65535, 65535.65535.65535.65535, false",
        "1., 1.0.0.0, false",
        "20240115, 0.0.0.0, true",
        "1.65536, 0.0.0.0, true",
        "1.99999999999999999999, 0.0.0.0, true",
        "v1.0, 0.0.0.0, true",
        "SNAPSHOT, 0.0.0.0, true",
    })
    void numericVersion(String projectVersion, String version, boolean warns) {
        ProjectDefaults.NumericVersion result = ProjectDefaults.numericVersion(projectVersion);
        assertEquals(version, result.version);
        assertEquals(warns, result.warning != null, String.valueOf(result.warning));
        if (warns) assertTrue(result.warning.contains(projectVersion), result.warning);
    }

    @ParameterizedTest
    @CsvSource({
        "2024, Example Corp, Copyright \u00a9 2024 Example Corp",
        "'', Example Corp, Copyright \u00a9 Example Corp",
        "2024, '', Copyright \u00a9 2024",
        ", , ''",
        "' ', ' ', ''",
    })
    void copyrightLeavesOutWhatIsMissing(String year, String organization, String copyright) {
        assertEquals(copyright, ProjectDefaults.copyright(year, organization));
    }

    @ParameterizedTest
    @CsvSource({
        "x64, false, windows-x64",
        "x86, false, windows-x86",
        "x64, true, windows-x64-console",
        "x86, true, windows-x86-console",
    })
    void classifier(String arch, boolean console, String classifier) {
        assertEquals(classifier, ProjectDefaults.classifier(arch, console));
    }

    @ParameterizedTest
    @CsvSource({"x64, x64", "AMD64, x64", "x86_64, x64", "x86, x86", "i386, x86", "i686, x86", "arm64, ''"})
    void archAliases(String given, String arch) {
        assertEquals(arch.isEmpty() ? null : arch, ProjectDefaults.arch(given));
    }

    @ParameterizedTest
    @CsvSource({
        "1705312800, 1705312800",
        "2024-01-15T10:00:00Z, 1705312800",
        "2024-01-15T12:00:00+02:00, 1705312800",
        "0, ",
        "'', ",
    })
    void outputTimestampGivesTheEpoch(String timestamp, Long epoch) {
        assertEquals(epoch, ProjectDefaults.epochSeconds(timestamp));
    }

    @Test
    void unsetTimestampGivesNone() {
        assertNull(ProjectDefaults.epochSeconds(null));
    }

    @ParameterizedTest
    @CsvSource({"yesterday", "2024-01-15", "2024-13-01T00:00:00Z", "99999999999999999999", "1960-01-01T00:00:00Z"})
    void badTimestampIsNamed(String timestamp) {
        IllegalArgumentException e =
                assertThrows(IllegalArgumentException.class, () -> ProjectDefaults.epochSeconds(timestamp));
        assertTrue(e.getMessage().contains(timestamp), e.getMessage());
    }

    @Test
    void sameFileNameFromTwoGroupsIsStoredUnderDistinctNames() {
        List<ProjectDefaults.Archive> archives = Arrays.asList(
                new ProjectDefaults.Archive("com.example", "app-1.0.jar"),
                new ProjectDefaults.Archive("org.one", "util-2.0.jar"),
                new ProjectDefaults.Archive("org.other", "Util-2.0.jar"),
                new ProjectDefaults.Archive("org.apache.commons", "commons-lang3-3.22.0.jar"));
        assertEquals(Arrays.asList("app-1.0.jar", "org.one-util-2.0.jar", "org.other-Util-2.0.jar",
                "commons-lang3-3.22.0.jar"), ProjectDefaults.storedNames(archives));
    }
}
