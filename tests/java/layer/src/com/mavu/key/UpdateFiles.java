package com.mavu.key;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/** Update files written the simplest way a writer may: one unpacked block per section. */
final class UpdateFiles {
    private static final String ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

    private UpdateFiles() {}

    /** A section with one command that adds entry {@code slot} (firm code, user code 9). */
    static byte[] newEntry(BoxId box, long counter, int slot, int firm) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        long s = box.serial();
        out.writeBytes(new byte[] {(byte) 0x80, (byte) box.mask(), (byte) s, (byte) (s >> 8),
                (byte) (s >> 16), (byte) (s >> 24), (byte) counter, (byte) (counter >> 8)});
        out.writeBytes(new byte[] {(byte) (0x20 | slot), (byte) firm, (byte) (firm >> 8),
                (byte) (firm >> 16), 9, 0, 0});
        out.writeBytes(new byte[8]);
        return out.toByteArray();
    }

    static Path write(Path file, List<byte[]> sections) throws IOException {
        Files.writeString(file, text(sections), StandardCharsets.US_ASCII);
        return file;
    }

    static String text(List<byte[]> sections) {
        StringBuilder text = new StringBuilder("[MAVU-SYSTEMS Control File]\r\n"
                + "Guid={00070001-0000-1100-8002-0000C06B5161}\r\n"
                + "Specification=MAVU-KEY Remote Programming Update File\r\n"
                + "Version=1.00\r\n\r\n[Contents]\r\n");
        for (int i = 0; i < sections.size(); ++i) {
            text.append(i > 0 ? "\r\n" : "").append("; section ").append(i + 1).append("\r\n");
            text.append(blockText(sections.get(i)));
        }
        return text.toString();
    }

    private static String blockText(byte[] record) {
        byte[] block = new byte[record.length + 2];
        System.arraycopy(record, 0, block, 0, record.length);
        int crc = 0;
        for (byte value : record) {
            crc ^= value & 0xFF;
            for (int b = 0; b < 8; ++b) {
                crc = (crc & 1) != 0 ? (crc >>> 1) ^ 0xA001 : crc >>> 1;
            }
        }
        block[record.length] = (byte) crc;
        block[record.length + 1] = (byte) (crc >>> 8);
        int groups = (block.length * 8 + 4) / 5;
        StringBuilder text = new StringBuilder();
        for (int i = 0; i < groups; ++i) {
            int value = 0;
            for (int k = 0; k < 5; ++k) {
                int bit = 5 * i + k;
                if (bit / 8 < block.length && ((block[bit / 8] >> (bit % 8)) & 1) != 0) {
                    value |= 1 << k;
                }
            }
            text.append(ALPHABET.charAt(value));
            text.append(i % 30 == 29 ? "\r\n" : i % 5 == 4 ? " " : "");
        }
        return groups % 30 != 0 ? text.append("\r\n").toString() : text.toString();
    }
}
