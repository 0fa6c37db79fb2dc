import com.mavu.ZyExtended;
import com.mavu.ZyJavaApi;
import com.mavu.ZyJavaRmtPgm;
import java.io.IOException;
import java.io.PrintStream;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.stream.Stream;

/**
 * The scenario table of the JNI host (tests/jnihost/scenarios.cpp) in a real JVM: the same
 * calls in the same order, printed the same way, so that the host's output and this one's are
 * compared line for line.
 *
 * <pre>java -Xcheck:jni -Dcom.mavu.library=LIBRARY -cp mavukey.jar:. JniTwin RESULTS</pre>
 *
 * Run in the folder the scenarios' files go to; the simulator's state file "state é.json"
 * must be there.
 */
public class JniTwin {
    static final String[] CONTEXT_NAMES = {"ctx.rtc", "ctx \u00e9.rtc", "\u65e5\u672c ctx.rtc",
                                           "\uD83D\uDE00.rtc"};
    static final String[] UPDATE_NAMES = {"\uD83D\uDE00 upd.rtu", "upd \u00e9.rtu",
                                          "\u65e5\u672c.rtu", "u.rtu", "missing \u00e9.rtu"};

    final PrintStream out;
    final ZyJavaRmtPgm rmt = new ZyJavaRmtPgm();

    JniTwin(PrintStream out) {
        this.out = out;
    }

    public static void main(String[] args) throws Exception {
        // Read by the library when it is loaded (the first use of ZyJavaApi below).
        System.setProperty("com.mavu.runtime", "simulator");
        System.setProperty("com.mavu.simfile", "state \u00e9.json");
        try (PrintStream out = new PrintStream(Files.newOutputStream(Paths.get(args[0])), false,
                                               StandardCharsets.US_ASCII)) {
            new JniTwin(out).run();
        }
    }

    // ---- printing ----

    static String escape(String text) {
        StringBuilder b = new StringBuilder();
        for (char c : text.toCharArray()) {
            if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
                b.append(c);
            } else {
                b.append(String.format("\\u%04x", (int) c));
            }
        }
        return b.toString();
    }

    static String descriptor(Class<?> c) {
        if (c.isArray()) {
            return "[" + descriptor(c.getComponentType());
        }
        if (c.isPrimitive()) {
            return switch (c.getName()) {
                case "boolean" -> "Z";
                case "byte" -> "B";
                case "char" -> "C";
                case "short" -> "S";
                case "int" -> "I";
                case "long" -> "J";
                case "float" -> "F";
                case "double" -> "D";
                default -> "V";
            };
        }
        return "L" + c.getName().replace('.', '/') + ";";
    }

    static List<Field> fields(Class<?> c) {
        List<Field> fields = new ArrayList<>();
        for (Class<?> k = c; k != null && k != Object.class; k = k.getSuperclass()) {
            for (Field f : k.getDeclaredFields()) {
                if (!Modifier.isStatic(f.getModifiers())) {
                    fields.add(f);
                }
            }
        }
        fields.sort(Comparator.comparing(Field::getName));
        return fields;
    }

    static String d(Object o) {
        if (o == null) {
            return "null";
        }
        if (o instanceof String s) {
            return "\"" + escape(s) + "\"";
        }
        if (o instanceof StringBuffer sb) {
            return "sb\"" + escape(sb.toString()) + "\"";
        }
        if (o instanceof Throwable) {
            return "throwable " + o.getClass().getName().replace('.', '/');
        }
        if (o instanceof byte[] bytes) {
            StringBuilder b = new StringBuilder("b[");
            for (byte x : bytes) {
                b.append(String.format("%02x", x & 0xFF));
            }
            return b.append("]").toString();
        }
        if (o instanceof short[] shorts) {
            StringBuilder b = new StringBuilder("s[");
            for (int i = 0; i < shorts.length; ++i) {
                b.append(i > 0 ? "," : "").append(shorts[i]);
            }
            return b.append("]").toString();
        }
        if (o instanceof int[] ints) {
            StringBuilder b = new StringBuilder("i[");
            for (int i = 0; i < ints.length; ++i) {
                b.append(i > 0 ? "," : "").append(ints[i]);
            }
            return b.append("]").toString();
        }
        if (o instanceof Object[] objects) {
            StringBuilder b = new StringBuilder("[");
            for (int i = 0; i < objects.length; ++i) {
                b.append(i > 0 ? "," : "").append(d(objects[i]));
            }
            return b.append("]").toString();
        }
        StringBuilder b = new StringBuilder("{");
        for (Field f : fields(o.getClass())) {
            b.append(b.length() > 1 ? "," : "").append(f.getName()).append("=");
            try {
                Object v = f.get(o);
                if (f.getType().isPrimitive()) {
                    b.append(v instanceof Character ch ? Integer.toString(ch) : String.valueOf(v));
                } else {
                    b.append(d(v));
                }
            } catch (IllegalAccessException e) {
                throw new IllegalStateException(e);
            }
        }
        return b.append("}").toString();
    }

    /** A native's result as printed: its value, or "threw CLASS". */
    static String call(Callable<?> native_) {
        try {
            return String.valueOf(native_.call());
        } catch (Throwable e) {
            return "threw " + e.getClass().getName().replace('.', '/');
        }
    }

    void line(String label, String... parts) {
        StringBuilder b = new StringBuilder(label).append(":");
        for (String p : parts) {
            b.append(" ").append(p);
        }
        out.print(b.append("\n"));
    }

    static String lastError() {
        return "err=" + ZyJavaApi.ZybGetLastError();
    }

    static String extError() {
        return "xerr=" + ZyExtended.ZyxGetLastError();
    }

    String rmtError() {
        StringBuffer sb = new StringBuffer();
        int code = rmt.GetLastError();
        int length = rmt.GetLastErrorText(sb);
        return "rerr=" + code + " text(" + length + ")=" + d(sb);
    }

    static ZyJavaApi.ZYBSERIAL serial(long number, int mask) {
        ZyJavaApi.ZYBSERIAL s = new ZyJavaApi.ZYBSERIAL();
        s.ulSerial = number;
        s.usMask = (short) mask;
        return s;
    }

    static ZyJavaApi.ZYBSERIAL[] serials(ZyJavaApi.ZYBSERIAL... boxes) {
        return boxes;
    }

    static String[] strings(String... texts) {
        return texts;
    }

    static byte[] ascii(String text) {
        return text.getBytes(StandardCharsets.US_ASCII);
    }

    // ---- the scenarios, in the host's order ----

    void records() throws Exception {
        List<Class<?>> classes = new ArrayList<>();
        classes.addAll(Arrays.asList(ZyJavaApi.class.getDeclaredClasses()));
        classes.addAll(Arrays.asList(ZyExtended.class.getDeclaredClasses()));
        classes.addAll(Arrays.asList(ZyJavaRmtPgm.class.getDeclaredClasses()));
        classes.sort(Comparator.comparing(c -> c.getName().replace('.', '/')));
        for (Class<?> c : classes) {
            StringBuilder b = new StringBuilder("class " + c.getName().replace('.', '/'));
            List<Field> own = new ArrayList<>();
            for (Field f : c.getDeclaredFields()) {
                if (!Modifier.isStatic(f.getModifiers())) {
                    own.add(f);
                }
            }
            own.sort(Comparator.comparing(Field::getName));
            for (Field f : own) {
                b.append(" ").append(f.getName()).append(":").append(descriptor(f.getType()));
            }
            line("records", b + " = " + d(c.getConstructor().newInstance()));
        }
    }

    void versions() {
        StringBuffer sb = new StringBuffer("v: ");
        line("version", call(() -> ZyJavaApi.MavuKJniGetVersionString(sb)), d(sb));
        line("set last error", call(() -> ZyJavaApi.ZybSetLastError(77)), lastError());
        line("set last error", call(() -> ZyJavaApi.ZybSetLastError(0x1FFFFFFFFL)), lastError());
        line("runtime version 2", call(() -> ZyJavaApi.ZybGetVersion2(0)), lastError());
        line("runtime version 3", call(() -> ZyJavaApi.ZybGetVersion3(0)), lastError());
        line("extension last error", call(() -> ZyExtended.ZyxSetLastError(5)), extError());
    }

    void memory() {
        long mem = ZyJavaApi.ZybAllocMem(16, 0);
        line("alloc", mem != 0 ? "handle" : "none", lastError());
        byte[] source = {1, 2, 3, 4, 5, 6};
        line("write mem", call(() -> ZyJavaApi.ZybWriteMem(mem, source, 4)), lastError());
        byte[] target = new byte[6];
        Arrays.fill(target, (byte) 0xEE);
        line("read mem", call(() -> ZyJavaApi.ZybReadMem(mem, target, 6)), d(target));
        byte[] small = new byte[4];
        line("read beyond", call(() -> ZyJavaApi.ZybReadMem(mem, small, 5)), lastError());
        line("read null", call(() -> ZyJavaApi.ZybReadMem(mem, null, 1)), lastError());
        line("free", call(() -> ZyJavaApi.ZybFreeMem(mem)));
        line("free again", call(() -> ZyJavaApi.ZybFreeMem(mem)), lastError());
    }

    void subsystem() {
        long h = ZyJavaApi.ZybOpen2(0, 0, null, 0, 0, null);
        line("open", h != 0 ? "handle" : "none", lastError());
        for (String filter : new String[] {"", "COM", "LP"}) {
            StringBuffer ports = new StringBuffer(filter);
            line("enum ports", call(() -> ZyJavaApi.ZybEnumPorts2(0, 0, ports)), d(ports),
                 lastError());
        }
        ZyJavaApi.ZYBBOXLIST list = new ZyJavaApi.ZYBBOXLIST();
        line("list port USB", call(() -> ZyJavaApi.ZybListPort2(h, 0, "USB", list)), d(list));
        ZyJavaApi.ZYBBOXLIST shortList = new ZyJavaApi.ZYBBOXLIST();
        shortList.azybsr = new ZyJavaApi.ZYBSERIAL[1];
        line("list port short array", call(() -> ZyJavaApi.ZybListPort2(h, 0, "USB", shortList)),
             d(shortList));
        line("list port null", call(() -> ZyJavaApi.ZybListPort2(h, 0, "USB", null)), lastError());
        ZyJavaApi.ZYBPORTNAME name = new ZyJavaApi.ZYBPORTNAME();
        line("query port name", call(() -> ZyJavaApi.ZybQueryPort2(h, 0x10, "lpt1", name)),
             d(name));
        StringBuffer connector = new StringBuffer("old");
        line("query port connector",
             call(() -> ZyJavaApi.ZybQueryPort2(h, 0x20, "USB", connector)), d(connector));
        ZyJavaApi.ZYBPORT port = new ZyJavaApi.ZYBPORT();
        line("query port address", call(() -> ZyJavaApi.ZybQueryPort2(h, 0, "LPT1", port)),
             d(port));
        line("query port wrong record",
             call(() -> ZyJavaApi.ZybQueryPort2(h, 0x10, "USB", new ZyJavaApi.ZYBPORT())),
             lastError());
        line("query port non-ASCII name",
             call(() -> ZyJavaApi.ZybQueryPort2(h, 0, "\u00e9\u65e5\uD83D\uDE00",
                                                new ZyJavaApi.ZYBPORT())),
             lastError());
        ZyJavaApi.ZYBSTATUS status = new ZyJavaApi.ZYBSTATUS();
        line("status", call(() -> ZyJavaApi.ZybQueryStatus2(1, 0, status)), d(status));
        line("is complete", call(() -> ZyJavaApi.ZybIsComplete(h)), lastError());
        line("set port", call(() -> ZyJavaApi.ZybSetPort2(h, 0, "USB", new byte[] {1, 2, 3, 4}, 4)),
             lastError());
        line("control system", call(() -> ZyJavaApi.ZybControlSystem2(h, 0, 0, 0)), lastError());
        line("close", call(() -> ZyJavaApi.ZybClose2(h)), lastError());
        line("close again", call(() -> ZyJavaApi.ZybClose2(h)), lastError());
    }

    void texts() {
        StringBuffer servers = new StringBuffer();
        line("enum servers", call(() -> ZyJavaApi.ZybEnumServers2(1, servers)), d(servers),
             lastError());
        StringBuffer text = new StringBuffer();
        line("system text", call(() -> ZyJavaApi.ZybQuerySystem2(1, 0x20, (Object) text, 0)),
             d(text));
        line("system text wrong class",
             call(() -> ZyJavaApi.ZybQuerySystem2(1, 0x20, (Object) "not a buffer", 0)),
             lastError());
        ZyJavaApi.ZYBSYSTEM system = new ZyJavaApi.ZYBSYSTEM();
        line("system record", call(() -> ZyJavaApi.ZybQuerySystem2(1, 0, system, 0)), d(system));
        ZyJavaApi.ZYBOPENENTRY open = new ZyJavaApi.ZYBOPENENTRY();
        line("system open entry", call(() -> ZyJavaApi.ZybQuerySystem2(1, 0x10, open, 0)), d(open),
             lastError());
        ZyJavaApi.ZYBVERSION own = new ZyJavaApi.ZYBVERSION();
        line("info own version", call(() -> ZyJavaApi.ZybQueryInfo2(1, 0x14, own)), d(own));
        ZyJavaApi.ZYBVERSION runtime = new ZyJavaApi.ZYBVERSION();
        line("info runtime version", call(() -> ZyJavaApi.ZybQueryInfo2(1, 0x10, runtime)),
             d(runtime));
        StringBuffer info = new StringBuffer("replaced");
        line("info text", call(() -> ZyJavaApi.ZybQueryInfo2(1, 0, info)), d(info));
        line("info own version as text",
             call(() -> ZyJavaApi.ZybQueryInfo2(1, 0x04, new StringBuffer())), lastError());
        line("application info", call(() -> ZyJavaApi.ZybApplicationInfo2(1, 0, null)),
             lastError());
    }

    void listing() {
        Object[][] boxes = {{"USB", 1234567L, 4}, {"USB", 2345678L, 8}, {"LPT1", 3456789L, 1},
                            {"COM9", 2345678L, 8}, {"USB", 99L, 1}};
        for (Object[] box : boxes) {
            String port = (String) box[0];
            ZyJavaApi.ZYBSERIAL s = serial((Long) box[1], (Integer) box[2]);
            ZyJavaApi.ZYBBOXCONFIG config = new ZyJavaApi.ZYBBOXCONFIG();
            line("list box config", call(() -> ZyJavaApi.ZybListBox2(1, 0, 0, port, s, config)),
                 d(config), lastError());
            ZyJavaApi.ZYBBOXDATA data = new ZyJavaApi.ZYBBOXDATA();
            line("list box data", call(() -> ZyJavaApi.ZybListBox2(1, 0, 0, port, s, data)),
                 d(data));
        }
        ZyJavaApi.ZYBBOXDATA byNumber = new ZyJavaApi.ZYBBOXDATA();
        byNumber.azybbxe = null;
        line("list box data by port number",
             call(() -> ZyJavaApi.ZybListBox2(1, 0x08, 1, "ignored", serial(2345678, 8), byNumber)),
             d(byNumber));
        ZyJavaApi.ZYBEXTMEM page = new ZyJavaApi.ZYBEXTMEM();
        line("list box page 0", call(() -> ZyJavaApi.ZybListBox2(1, 0, "USB", serial(2345678, 8), page)),
             d(page));
        ZyJavaApi.ZYBEXTMEM secret = new ZyJavaApi.ZYBEXTMEM();
        secret.fsCtrl = 1;
        secret.iPage = 43;
        secret.abSignature = new byte[] {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, (byte) 0x88};
        line("list box page 43",
             call(() -> ZyJavaApi.ZybListBox2(1, 0, "USB", serial(2345678, 8), secret)), d(secret));
        secret.iPage = 42;
        line("list box page wrong key",
             call(() -> ZyJavaApi.ZybListBox2(1, 0, "USB", serial(2345678, 8), secret)),
             lastError());
    }

    void access() {
        ZyJavaApi.ZYBACCESS access = new ZyJavaApi.ZYBACCESS();
        access.lFirmCode = 10;
        access.lUserCode = 1;
        access.pszAppName = new StringBuffer("JNI host \u00e9\u65e5\uD83D\uDE00");
        long entry = ZyJavaApi.ZybAccess2(1, access);
        line("access", entry > 0 ? "entry" : "none", d(access), lastError());
        byte[] data = ascii("sixteen bytes...");
        ZyJavaApi.ZYBAREA area = new ZyJavaApi.ZYBAREA();
        area.flCtrl = 0x04;
        area.ulSelectCode = 0x5EED;
        ZyJavaApi.pInt crc = new ZyJavaApi.pInt();
        line("encrypt", call(() -> ZyJavaApi.ZybCrypt2(entry, 0, data, area, crc)), d(data),
             d(area), d(crc));
        area.ulCrc = 0;
        line("decrypt", call(() -> ZyJavaApi.ZybCrypt2(entry, 0x01, data, area, crc)), d(data),
             d(area), d(crc));
        ZyJavaApi.ZYBBOXENTRY e = new ZyJavaApi.ZYBBOXENTRY();
        line("query entry", call(() -> ZyJavaApi.ZybQueryEntry2(entry, 0, e)), d(e));
        ZyJavaApi.ZYBBOXDATA box = new ZyJavaApi.ZYBBOXDATA();
        line("query entry data", call(() -> ZyJavaApi.ZybQueryEntry2(entry, 0, box)), d(box));
        ZyJavaApi.ZYBOPENENTRY open = new ZyJavaApi.ZYBOPENENTRY();
        open.pszPort = new StringBuffer("stale");
        call(() -> ZyJavaApi.ZybQueryEntry2(entry, 0, open));
        line("query entry open", d(open.pszPort), d(open.zybsr) + " usEntry=" + open.usEntry);
        line("query entry bad handle",
             call(() -> ZyJavaApi.ZybQueryEntry2(0x7FFF0000L, 0, new ZyJavaApi.ZYBBOXENTRY())),
             lastError());
        ZyJavaApi.ZYBSELECT select = new ZyJavaApi.ZYBSELECT();
        select.cbInit = 3;
        select.abInit = new byte[26];
        select.abInit[0] = 'a';
        select.abInit[1] = 'b';
        select.abInit[2] = 'c';
        line("select", call(() -> ZyJavaApi.ZybSelect2(entry, 0x40, 0x1234, select)),
             "ulCrc=" + select.ulCrc + " cached=" + (select.ulCacheId == entry ? "entry" : "other"));
        line("unselect", call(() -> ZyJavaApi.ZybUnSelect2(entry)), lastError());
        line("release", call(() -> ZyJavaApi.ZybRelease2(entry)), lastError());
        line("release again", call(() -> ZyJavaApi.ZybRelease2(entry)), lastError());
        line("open entry without record", call(() -> ZyJavaApi.ZybOpen2(0, 0x10, null, 0, 0, null)),
             lastError());
    }

    void programming() {
        ZyJavaApi.ZYBPROGRAM program = new ZyJavaApi.ZYBPROGRAM();
        program.zybbxe.flCtrl = 0x102;
        program.zybbxe.ulFirmCode = 30;
        program.zybbxe.ulUserCode = 7;
        line("program entry",
             call(() -> ZyJavaApi.ZybProgram2(1, 0x10, "LPT1", serial(3456789, 1), program)),
             lastError());
        ZyJavaApi.ZYBBOXDATA data = new ZyJavaApi.ZYBBOXDATA();
        line("list after program",
             call(() -> ZyJavaApi.ZybListBox2(1, 0, 0, "LPT1", serial(3456789, 1), data)), d(data));
        ZyJavaApi.ZYBEXTMEM page = new ZyJavaApi.ZYBEXTMEM();
        page.iPage = 1;
        page.abData = ascii("written by the JNI host: 32 b...");
        line("program page", call(() -> ZyJavaApi.ZybProgram2(1, 0, "USB", serial(2345678, 8), page)),
             lastError());
        ZyJavaApi.ZYBEXTMEM back = new ZyJavaApi.ZYBEXTMEM();
        back.iPage = 1;
        line("page back", call(() -> ZyJavaApi.ZybListBox2(1, 0, "USB", serial(2345678, 8), back)),
             d(back));
        ZyJavaApi.ZYBBOXCONFIG config = new ZyJavaApi.ZYBBOXCONFIG();
        line("program config",
             call(() -> ZyJavaApi.ZybProgram2(1, 0, "USB", serial(2345678, 8), config)),
             lastError());
        line("program config 0x20",
             call(() -> ZyJavaApi.ZybProgram2(1, 0x20, "USB", serial(2345678, 8), config)),
             lastError());
    }

    void network() {
        long h = ZyJavaApi.ZybOpen2(0, 0, "MAVUSRV", 0, 0, null);
        line("open server", h != 0 ? "handle" : "none", lastError());
        ZyJavaApi.ZYMSERVER server = new ZyJavaApi.ZYMSERVER();
        line("net server", call(() -> ZyJavaApi.ZymQueryNetServer(h, 0, server)), d(server));
        ZyJavaApi.ZYMCLUSTERMAP map = new ZyJavaApi.ZYMCLUSTERMAP();
        line("net cluster map", call(() -> ZyJavaApi.ZymQueryNetServer(h, 0, map)), d(map));
        ZyJavaApi.ZYMCLUSTERLIST clusters = new ZyJavaApi.ZYMCLUSTERLIST();
        line("net clusters", call(() -> ZyJavaApi.ZymQueryNetCluster(h, 0, 0, clusters)),
             d(clusters), lastError());
        ZyJavaApi.ZYMUSERMAPLIST users = new ZyJavaApi.ZYMUSERMAPLIST();
        line("net user map", call(() -> ZyJavaApi.ZymQueryNetCluster(h, 0, 0, users)), d(users),
             lastError());
        ZyJavaApi.ZYMUSERLIST userList = new ZyJavaApi.ZYMUSERLIST();
        line("net users", call(() -> ZyJavaApi.ZymQueryNetUser(h, 0, 0, 0, userList)),
             d(userList), lastError());
        line("net server refused",
             call(() -> ZyJavaApi.ZymQueryNetServer(1, 0x11, new ZyJavaApi.ZYMSERVER())),
             lastError());
        line("close server", call(() -> ZyJavaApi.ZybClose2(h)));
    }

    void remoteContext() {
        for (String name : CONTEXT_NAMES) {
            line("context " + escape(name),
                 call(() -> rmt.CreateRemoteContext(name, serials(serial(1234567, 4), serial(2345678, 8)),
                                                    strings("USB", "USB"), false)),
                 rmtError());
        }
        line("context append",
             call(() -> rmt.CreateRemoteContext("ctx.rtc", serials(serial(3456789, 1)),
                                                strings("LPT1"), true)),
             rmtError());
        line("context absent box",
             call(() -> rmt.CreateRemoteContext("absent.rtc", serials(serial(7777777, 4)),
                                                strings("USB"), false)),
             rmtError());
        line("context null name",
             call(() -> rmt.CreateRemoteContext(null, serials(serial(1234567, 4)), strings("USB"),
                                                false)),
             rmtError());
        line("context no boxes",
             call(() -> rmt.CreateRemoteContext("none.rtc", serials(), strings(), false)),
             rmtError());
        line("context lengths differ",
             call(() -> rmt.CreateRemoteContext("two.rtc", serials(serial(1234567, 4), serial(2345678, 8)),
                                                strings("USB"), false)),
             rmtError());
        line("context null element",
             call(() -> rmt.CreateRemoteContext("two.rtc", serials(serial(1234567, 4), null),
                                                strings("USB", "USB"), false)),
             rmtError());
        line("context long port name",
             call(() -> rmt.CreateRemoteContext("port.rtc", serials(serial(1234567, 4)),
                                                strings("USB\u00e9\u00e9\u00e9\u00e9"), false)),
             rmtError());
        line("error text into null", call(() -> rmt.GetLastErrorText(null)));
    }

    void remoteUpdate() {
        for (String name : UPDATE_NAMES) {
            line("update " + escape(name),
                 call(() -> rmt.ExecuteRemoteUpdate(name, serials(serial(1234567, 4), serial(3456789, 1)),
                                                    strings("USB", "LPT1"))),
                 rmtError());
        }
        line("update empty name", call(() -> rmt.ExecuteRemoteUpdate("", serials(), strings())),
             rmtError());
        ZyJavaApi.ZYBBOXDATA data = new ZyJavaApi.ZYBBOXDATA();
        line("after update", call(() -> ZyJavaApi.ZybListBox2(1, 0, 0, "USB", serial(1234567, 4), data)),
             d(data));
    }

    void extended() {
        line("ext context",
             call(() -> ZyExtended.ZyxGetRemoteContext("USB", 0x3FF, 0, false, false, "ext \u00e9.rtc")),
             extError());
        line("ext update missing",
             call(() -> ZyExtended.ZyxSetRemoteUpdate("none \u65e5\u672c.rtu", true)), extError());
        line("ext update empty", call(() -> ZyExtended.ZyxSetRemoteUpdate("", true)), extError());
        ZyExtended.ZYXCONTEXTREQUEST request = new ZyExtended.ZYXCONTEXTREQUEST();
        request.mpszPortSpec = "USB";
        request.mpzybsrFirst = serial(1234567, 4);
        request.mcBox = 1;
        request.mfuEntries = 0x3FF;
        ZyExtended.ZYXTRANSFERRESULT result = new ZyExtended.ZYXTRANSFERRESULT();
        line("ext context in memory", call(() -> ZyExtended.ZyxGetRemoteContext2(request, result)),
             d(result), d(request.mpvDest));
        ZyExtended.ZYXCONTEXTREQUEST toFile = new ZyExtended.ZYXCONTEXTREQUEST();
        toFile.mpszPortSpec = "LPT1";
        toFile.mflCtrl = 0x10;
        toFile.mfuEntries = 0x3FF;
        toFile.mpvDest = "ext \u65e5\u672c \uD83D\uDE00.rtc";
        line("ext context to file", call(() -> ZyExtended.ZyxGetRemoteContext2(toFile, result)),
             d(result), extError());
        toFile.mpzybsrFirst = serial(7777777, 4);
        line("ext context absent box", call(() -> ZyExtended.ZyxGetRemoteContext2(toFile, result)),
             extError());
        line("ext context null", call(() -> ZyExtended.ZyxGetRemoteContext2(null, result)),
             extError());
        line("ext context not a request",
             call(() -> ZyExtended.ZyxGetRemoteContext2(new Object(), result)));
        ZyExtended.ZYXUPDATEREQUEST apply = new ZyExtended.ZYXUPDATEREQUEST();
        apply.mpszPortSpec = "USB";
        apply.mpzybsrFirst = serial(1234567, 4);
        apply.mcBox = 1;
        apply.mpvSrc = ascii("no update");
        ZyExtended.ZYXTRANSFERRESULT applied = new ZyExtended.ZYXTRANSFERRESULT();
        line("ext update bytes", call(() -> ZyExtended.ZyxSetRemoteUpdate2(apply, applied)),
             d(applied), extError());
        apply.mflCtrl = 0x10;
        apply.mpvSrc = "\uD83D\uDE00 upd.rtu";
        line("ext update file", call(() -> ZyExtended.ZyxSetRemoteUpdate2(apply, applied)),
             d(applied), extError());
        line("ext update not a request",
             call(() -> ZyExtended.ZyxSetRemoteUpdate2("not a request", applied)));
    }

    void secondThread() throws InterruptedException {
        ZyJavaApi.ZybSetLastError(11);
        String[] seen = new String[1];
        Thread other = new Thread(() -> {
            seen[0] = ZyJavaApi.ZybSetLastError(22) + " " + lastError();
        });
        other.start();
        other.join();
        line("second thread", seen[0], "then first thread", lastError());
    }

    static int fnv(byte[] bytes) {
        int h = 0x811C9DC5;
        for (byte b : bytes) {
            h = (h ^ (b & 0xFF)) * 16777619;
        }
        return h;
    }

    void files() throws IOException {
        List<Path> paths;
        try (Stream<Path> list = Files.list(Paths.get("."))) {
            paths = new ArrayList<>(list.toList());
        }
        paths.sort(Comparator.comparing(p -> p.getFileName().toString()));
        for (Path p : paths) {
            String name = p.getFileName().toString();
            if (name.endsWith(".lock")
                    && Files.exists(p.resolveSibling(name.substring(0, name.length() - 5)))) {
                continue;  // a state file's lock, kept in a file of its own on some systems
            }
            if (name.endsWith(".counter")
                    && Files.exists(p.resolveSibling(name.substring(0, name.length() - 8)))) {
                continue;  // a state file's change counter, kept beside it on some systems
            }
            if (p.getFileName().toString().endsWith(".journal")) {
                line("file \"" + escape(p.getFileName().toString()) + "\"", "present");
                continue;
            }
            byte[] bytes = Files.readAllBytes(p);
            line("file \"" + escape(p.getFileName().toString()) + "\"",
                 String.format("%d bytes fnv %08x", bytes.length, fnv(bytes)));
        }
    }

    void run() throws Exception {
        records();
        versions();
        memory();
        subsystem();
        texts();
        listing();
        remoteUpdate();  // first: the update file was made for the boxes as they start
        access();
        programming();
        network();
        remoteContext();
        extended();
        secondThread();
        files();
    }
}
