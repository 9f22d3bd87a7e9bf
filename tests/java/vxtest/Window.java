package vxtest;

import java.awt.Frame;
import java.awt.Label;

/** Opens a visible top-level window titled "Probe Window" and closes it later. */
final class Window {
    static void show(final long millis) {
        final Frame frame = new Frame("Probe Window");
        frame.add(new Label("probe"));
        frame.setSize(320, 200);
        frame.setVisible(true);
        Thread closer = new Thread(() -> {
            try {
                Thread.sleep(millis);
            } catch (InterruptedException ignored) {
            }
            frame.dispose();
        });
        closer.setDaemon(false);
        closer.start();
    }
}
