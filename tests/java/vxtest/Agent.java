package vxtest;

import java.lang.instrument.Instrumentation;

/** A Launcher-Agent-Class: records that it ran, and with an instrumentation. */
public final class Agent {
    public static void agentmain(String arguments, Instrumentation instrumentation) {
        System.setProperty("vxtest.agent", instrumentation != null ? "ran" : "ran without instrumentation");
    }
}
