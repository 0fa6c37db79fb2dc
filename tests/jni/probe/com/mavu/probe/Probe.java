package com.mavu.probe;

/** A class that the harness puts on the class path only during a test (class lookups). */
public class Probe {
    public long value;
    public short small;

    public Probe() {}
}
