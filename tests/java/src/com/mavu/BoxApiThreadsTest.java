package com.mavu;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.Test;

/**
 * The box-API natives from 16 threads at once against the simulator: each thread accesses an
 * entry of its own handle, encrypts and decrypts, lists a port and enumerates the ports; every
 * thread sees its own results and its own last errors.
 */
class BoxApiThreadsTest {
    static String work(int thread) {
        StringBuilder problems = new StringBuilder();
        ZyJavaApi.ZYBACCESS access = new ZyJavaApi.ZYBACCESS();
        access.lFirmCode = 20;
        access.lUserCode = 1;
        long entry = ZyJavaApi.ZybAccess2(1, access);
        if (entry <= 0) {
            return "access failed with " + ZyJavaApi.ZybGetLastError();
        }
        Random random = new Random(thread);
        try {
            for (int i = 0; i < 100; ++i) {
                byte[] plain = new byte[1 + random.nextInt(64)];
                random.nextBytes(plain);
                byte[] data = plain.clone();
                ZyJavaApi.ZYBAREA area = new ZyJavaApi.ZYBAREA();
                area.ulSelectCode = thread;
                ZyJavaApi.pInt out = new ZyJavaApi.pInt();
                if (ZyJavaApi.ZybCrypt2(entry, 0, data, area, out) != 1
                        || ZyJavaApi.ZybCrypt2(entry, 1, data, area, out) != 1
                        || !java.util.Arrays.equals(plain, data)) {
                    problems.append("crypt round trip ").append(i).append('\n');
                }
                ZyJavaApi.ZYBBOXLIST list = new ZyJavaApi.ZYBBOXLIST();
                if (ZyJavaApi.ZybListPort2(1, 0, "USB", list) != 24 || list.cBox != 2) {
                    problems.append("list ").append(i).append('\n');
                }
                StringBuffer ports = new StringBuffer();
                if (ZyJavaApi.ZybEnumPorts2(0, 0, ports) == 0
                        || !ports.toString().equals("USB,LPT1")) {
                    problems.append("enum ").append(ports).append('\n');
                }
                // A refusal of the library itself sets this thread's last error only.
                if (ZyJavaApi.ZybReadMem(1, new byte[2], -1) != 0
                        || ZyJavaApi.ZybGetLastError() != 4) {
                    problems.append("refusal ").append(i).append('\n');
                }
            }
        } finally {
            ZyJavaApi.ZybRelease2(entry);
        }
        return problems.toString();
    }

    @Test
    void sixteenThreadsAtOnce() throws Exception {
        final int threads = 16;
        CyclicBarrier start = new CyclicBarrier(threads);
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        try {
            List<Future<String>> results = new ArrayList<>();
            for (int t = 0; t < threads; ++t) {
                final int thread = t;
                results.add(pool.submit(() -> {
                    start.await();
                    return work(thread);
                }));
            }
            for (int t = 0; t < threads; ++t) {
                assertEquals("", results.get(t).get(), "thread " + t);
            }
        } finally {
            pool.shutdownNow();
        }
    }
}
