package com.mavu;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.Test;

class VersionTest {
    static final String VERSION = "Version 6.50b of January 30, 2019";

    @Test
    void appendsToTheBufferWithoutClearingIt() {
        assertEquals(33, ZyJavaApi.MavuKJniGetVersionString(null));
        StringBuffer sb = new StringBuffer("x");
        assertEquals(33, ZyJavaApi.MavuKJniGetVersionString(sb));
        assertEquals("x" + VERSION, sb.toString());
        assertEquals(VERSION, BuildInfo.VERSION_TEXT);
    }

    @Test
    void sixteenThreadsAtOnce() throws Exception {
        final int threads = 16;
        CyclicBarrier start = new CyclicBarrier(threads);
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        try {
            List<Future<String>> results = new ArrayList<>();
            for (int t = 0; t < threads; ++t) {
                final String prefix = t + ":";
                results.add(pool.submit(() -> {
                    start.await();
                    StringBuilder all = new StringBuilder();
                    for (int i = 0; i < 200; ++i) {
                        StringBuffer sb = new StringBuffer(prefix);
                        int n = ZyJavaApi.MavuKJniGetVersionString(sb);
                        all.append(n).append(sb).append('\n');
                    }
                    return all.toString();
                }));
            }
            for (int t = 0; t < threads; ++t) {
                String expected = ("33" + t + ":" + VERSION + "\n").repeat(200);
                assertEquals(expected, results.get(t).get());
            }
        } finally {
            pool.shutdownNow();
        }
    }
}
