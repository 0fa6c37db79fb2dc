import com.mavu.ZyJavaApi;
import com.mavu.key.BoxId;
import com.mavu.key.KeyRuntime;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/**
 * The com.mavu.key layer's cost against the raw natives it calls, for listing and queries, on
 * the built-in simulator's default boxes. Each pair runs in rounds, interleaved (layer then raw,
 * raw then layer in the next round, the same number of calls each), after a warm-up; the
 * figure is the median of the rounds' ratios layer / raw. The raw side does what a caller of
 * the natives must do for the same answer: a new record per call, the result checked, the
 * fields read.
 *
 *     java -Dcom.mavu.runtime=simulator -cp build/java/mavukey.jar bench/java/KeyLayerBench.java [ROUNDS]
 *
 * prints "ratio NAME VALUE GOAL" lines (and the medians in ns per call as comments).
 */
public class KeyLayerBench {
    static long sink;

    interface Call {
        void run();
    }

    static double nanosPerCall(Call call, int calls) {
        long start = System.nanoTime();
        for (int i = 0; i < calls; ++i) {
            call.run();
        }
        return (System.nanoTime() - start) / (double) calls;
    }

    static double median(List<Double> values) {
        List<Double> sorted = new ArrayList<>(values);
        Collections.sort(sorted);
        return sorted.get(sorted.size() / 2);
    }

    static void measure(String name, Call layer, Call raw, int rounds) {
        int calls = 1;
        while (nanosPerCall(raw, calls) * calls < 20_000_000) {  // about 20 ms per side
            calls *= 2;
        }
        for (int i = 0; i < 3; ++i) {
            nanosPerCall(layer, calls);
            nanosPerCall(raw, calls);
        }
        List<Double> ratios = new ArrayList<>();
        List<Double> layerNs = new ArrayList<>();
        List<Double> rawNs = new ArrayList<>();
        for (int r = 0; r < rounds; ++r) {
            double l;
            double w;
            if (r % 2 == 0) {
                l = nanosPerCall(layer, calls);
                w = nanosPerCall(raw, calls);
            } else {
                w = nanosPerCall(raw, calls);
                l = nanosPerCall(layer, calls);
            }
            layerNs.add(l);
            rawNs.add(w);
            ratios.add(l / w);
        }
        System.out.printf("# %s: layer %.0f ns, raw %.0f ns per call%n", name, median(layerNs),
                median(rawNs));
        System.out.printf("ratio %s %.2f <=1.3%n", name, median(ratios));
    }

    public static void main(String[] args) {
        int rounds = args.length > 0 ? Integer.parseInt(args[0]) : 21;
        BoxId box = new BoxId("USB", 2345678, 8);
        ZyJavaApi.ZYBSERIAL serial = new ZyJavaApi.ZYBSERIAL(box.serial(), (short) box.mask());
        try (KeyRuntime runtime = KeyRuntime.open()) {
            measure("layer/raw port-listing", () -> sink += runtime.port("USB").boxCount(), () -> {
                ZyJavaApi.ZYBBOXLIST list = new ZyJavaApi.ZYBBOXLIST();
                if (ZyJavaApi.ZybListPort2(1, 0, "USB", list) == 0) {
                    throw new IllegalStateException("error " + ZyJavaApi.ZybGetLastError());
                }
                for (int i = 0; i < list.cBox; ++i) {
                    sink += list.azybsr[i].ulSerial + list.azybsr[i].usMask;
                }
            }, rounds);
            measure("layer/raw port-names", () -> sink += runtime.portNames().size(), () -> {
                StringBuffer text = new StringBuffer();
                if (ZyJavaApi.ZybEnumPorts2(1, 0, text) == 0) {
                    throw new IllegalStateException("error " + ZyJavaApi.ZybGetLastError());
                }
                sink += text.toString().split(",").length;
            }, rounds);
            measure("layer/raw box-query", () -> sink += runtime.box(box).entries().size(), () -> {
                ZyJavaApi.ZYBBOXCONFIG config = new ZyJavaApi.ZYBBOXCONFIG();
                ZyJavaApi.ZYBBOXDATA data = new ZyJavaApi.ZYBBOXDATA();
                if (ZyJavaApi.ZybListBox2(1, 0, 0, "USB", serial, config) == 0
                        || ZyJavaApi.ZybListBox2(1, 0, 0, "USB", serial, data) == 0) {
                    throw new IllegalStateException("error " + ZyJavaApi.ZybGetLastError());
                }
                sink += config.ulProgramCount + data.cEntry;
                for (int i = 0; i < data.cEntry; ++i) {
                    sink += data.azybbxe[i].flCtrl + data.azybbxe[i].ulData1;
                }
            }, rounds);
            measure("layer/raw page-read", () -> sink += runtime.readUserPage(box, 3).bytes()[0],
                    () -> {
                        ZyJavaApi.ZYBEXTMEM page = new ZyJavaApi.ZYBEXTMEM();
                        page.iPage = 3;
                        if (ZyJavaApi.ZybListBox2(1, 0, "USB", serial, page) == 0) {
                            throw new IllegalStateException("error " + ZyJavaApi.ZybGetLastError());
                        }
                        sink += page.abData[0];
                    }, rounds);
        }
        System.out.println("# sink " + (sink & 1));
    }
}
