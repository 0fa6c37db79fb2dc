package com.mavu.junit;

import java.time.LocalDate;
import java.util.ArrayList;
import java.util.List;

/**
 * Simulated boxes built in code, written as a state file in the simulator's JSON form:
 *
 * <pre>{@code
 * SimFixture fixture = new SimFixture();
 * fixture.port("USB", 1)
 *        .box(1234567, 4).version(3).programCount(5)
 *        .entry(0x200, 10, 0)
 *        .limitCounter(1, 10, 2, 7)
 *        .expiring(2, 10, 3, LocalDate.of(2030, 12, 31));
 * }</pre>
 */
public final class SimFixture {
    private final List<PortSpec> ports = new ArrayList<>();

    /** An empty fixture: no ports. */
    public SimFixture() {}

    /**
     * Adds a port.
     *
     * @param name the port name (at most 31 characters, unique)
     * @param number the port number (unique, 0 to 65535)
     * @return the port, to add boxes to
     */
    public PortSpec port(String name, int number) {
        PortSpec port = new PortSpec(this, name, number);
        ports.add(port);
        return port;
    }

    /** @return the state file's JSON text */
    public String toJson() {
        StringBuilder json = new StringBuilder("{\"ports\": [");
        for (int i = 0; i < ports.size(); ++i) {
            json.append(i > 0 ? ",\n" : "\n");
            ports.get(i).append(json);
        }
        return json.append("\n]}\n").toString();
    }

    /** A port of a fixture. */
    public static final class PortSpec {
        private final SimFixture fixture;
        private final String name;
        private final int number;
        private final List<BoxSpec> boxes = new ArrayList<>();
        private long listError;

        PortSpec(SimFixture fixture, String name, int number) {
            this.fixture = fixture;
            this.name = name;
            this.number = number;
        }

        /**
         * Adds a box (type word 1, counter 0, no entries until added).
         *
         * @param serial the serial number
         * @param mask the serial mask
         * @return the box, to set and to add entries to
         */
        public BoxSpec box(long serial, int mask) {
            BoxSpec box = new BoxSpec(this, serial, mask);
            boxes.add(box);
            return box;
        }

        /**
         * Makes every listing of the port fail.
         *
         * @param code the runtime's last error for the listing
         * @return this port
         */
        public PortSpec listError(long code) {
            this.listError = code;
            return this;
        }

        /**
         * @param name the next port's name
         * @param number its number
         * @return the next port of the same fixture
         */
        public PortSpec port(String name, int number) {
            return fixture.port(name, number);
        }

        /** @return the fixture */
        public SimFixture done() {
            return fixture;
        }

        void append(StringBuilder json) {
            json.append("  {\"name\": ").append(quoted(name)).append(", \"number\": ")
                    .append(number)
                    .append(", \"list_error\": ").append(listError).append(", \"boxes\": [");
            for (int i = 0; i < boxes.size(); ++i) {
                json.append(i > 0 ? ",\n" : "\n");
                boxes.get(i).append(json);
            }
            json.append("]}");
        }
    }

    /** A box of a fixture. */
    public static final class BoxSpec {
        private final PortSpec port;
        private final long serial;
        private final int mask;
        private int version = 1;
        private long programCount;
        private long config;
        private int extMemSize;
        private final List<String> entries = new ArrayList<>();
        private final List<String> userPages = new ArrayList<>();
        private final List<String> protectedPages = new ArrayList<>();
        private final List<String> pageAccess = new ArrayList<>();
        private long readError;
        private long programError;

        BoxSpec(PortSpec port, long serial, int mask) {
            this.port = port;
            this.serial = serial;
            this.mask = mask;
        }

        /**
         * @param version the type word
         * @return this box
         */
        public BoxSpec version(int version) {
            this.version = version;
            return this;
        }

        /**
         * @param count the programming counter
         * @return this box
         */
        public BoxSpec programCount(long count) {
            this.programCount = count;
            return this;
        }

        /**
         * @param flags the configuration flags
         * @return this box
         */
        public BoxSpec config(long flags) {
            this.config = flags;
            return this;
        }

        /**
         * @param size the extended-memory size (size / 2 pages in each memory)
         * @return this box
         */
        public BoxSpec extMemSize(int size) {
            this.extMemSize = size;
            return this;
        }

        /**
         * Adds an entry by its control word (slot in bits 0 to 3, kind in bits 8 to 11).
         *
         * @param control the entry's {@code flCtrl}
         * @param firmCode the firm code
         * @param userCode the user code
         * @return this box
         */
        public BoxSpec entry(long control, long firmCode, long userCode) {
            return raw(control, firmCode, userCode, 0, 0);
        }

        /**
         * Adds an entry (kind 0x100) with a limit counter in slot {@code slot}.
         *
         * @param slot the slot, 0 to 9
         * @param firmCode the firm code
         * @param userCode the user code
         * @param counter the counter's value
         * @return this box
         */
        public BoxSpec limitCounter(int slot, long firmCode, long userCode, long counter) {
            return raw(0x1100 | slot, firmCode, userCode, counter, 0);
        }

        /**
         * Adds an entry (kind 0x100) with an expiration date in slot {@code slot}.
         *
         * @param slot the slot, 0 to 9
         * @param firmCode the firm code
         * @param userCode the user code
         * @param date the expiration date
         * @return this box
         */
        public BoxSpec expiring(int slot, long firmCode, long userCode, LocalDate date) {
            entries.add("{\"ctrl\": " + (0x4100 | slot) + ", \"firm_code\": " + firmCode
                    + ", \"user_code\": " + userCode + ", \"expires\": \"" + date + "\"}");
            return this;
        }

        /**
         * Sets a page of user memory (within {@link #extMemSize}).
         *
         * @param page the page number
         * @param data its 32 bytes
         * @return this box
         */
        public BoxSpec userPage(int page, byte[] data) {
            userPages.add("\"" + page + "\": \"" + hex(data, 32) + "\"");
            return this;
        }

        /**
         * Sets a page of protected memory and the access value that reading it needs.
         *
         * @param page the page number
         * @param data its 32 bytes
         * @param accessValue its 8-byte access value
         * @return this box
         */
        public BoxSpec protectedPage(int page, byte[] data, byte[] accessValue) {
            protectedPages.add("\"" + page + "\": \"" + hex(data, 32) + "\"");
            pageAccess.add("\"" + page + "\": \"" + hex(accessValue, 8) + "\"");
            return this;
        }

        /**
         * Makes the box fail: every read with {@code readError}, every programming request
         * with {@code programError} (0: no fault).
         *
         * @param readError the last error of a read
         * @param programError the last error of a programming request
         * @return this box
         */
        public BoxSpec faults(long readError, long programError) {
            this.readError = readError;
            this.programError = programError;
            return this;
        }

        private BoxSpec raw(long control, long firmCode, long userCode, long data1, long data2) {
            entries.add("{\"ctrl\": " + control + ", \"firm_code\": " + firmCode
                    + ", \"user_code\": " + userCode + ", \"data1\": " + data1 + ", \"data2\": "
                    + data2 + "}");
            return this;
        }

        /**
         * @param serial the next box's serial number
         * @param mask its mask
         * @return the next box on the same port
         */
        public BoxSpec box(long serial, int mask) {
            return port.box(serial, mask);
        }

        /**
         * @param name the next port's name
         * @param number its number
         * @return the next port of the same fixture
         */
        public PortSpec port(String name, int number) {
            return port.port(name, number);
        }

        /** @return the fixture */
        public SimFixture done() {
            return port.done();
        }

        void append(StringBuilder json) {
            json.append("    {\"serial\": ").append(serial).append(", \"mask\": ").append(mask)
                    .append(", \"version\": ").append(version).append(", \"program_count\": ")
                    .append(programCount).append(", \"config\": ").append(config)
                    .append(", \"ext_mem_size\": ").append(extMemSize).append(", \"entries\": [")
                    .append(String.join(", ", entries)).append("]")
                    .append(", \"ext_mem\": {\"user\": {").append(String.join(", ", userPages))
                    .append("}, \"protected\": {").append(String.join(", ", protectedPages))
                    .append("}}, \"page_access\": {").append(String.join(", ", pageAccess))
                    .append("}, \"faults\": {\"read_error\": ").append(readError)
                    .append(", \"program_error\": ").append(programError).append("}}");
        }
    }

    static String hex(byte[] bytes, int length) {
        if (bytes.length != length) {
            throw new IllegalArgumentException(length + " bytes needed, not " + bytes.length);
        }
        StringBuilder out = new StringBuilder();
        for (byte b : bytes) {
            out.append(String.format("%02x", b & 0xFF));
        }
        return out.toString();
    }

    static String quoted(String text) {
        StringBuilder out = new StringBuilder("\"");
        for (char c : text.toCharArray()) {
            if (c == '"' || c == '\\') {
                out.append('\\').append(c);
            } else if (c < 0x20) {
                out.append(String.format("\\u%04x", (int) c));
            } else {
                out.append(c);
            }
        }
        return out.append('"').toString();
    }
}
