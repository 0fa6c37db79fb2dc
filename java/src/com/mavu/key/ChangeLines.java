package com.mavu.key;

import java.time.LocalDate;
import java.time.format.TextStyle;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * The change lines of an update, in the engine's words, from a box's state before and after:
 * a new entry is "new programmed", a vanished one "cleared", a changed one "added by" (an
 * extension it did not have) or "modified:" (limit counter, expiration date, data), a changed
 * user data entry "replaced by", and changed configuration flags.
 */
final class ChangeLines {
    private ChangeLines() {}

    static List<String> describe(Box before, Box after) {
        List<String> lines = new ArrayList<>();
        if (before == null) {
            return lines;
        }
        if (before.configuration() != after.configuration()) {
            lines.add(String.format("Configuration Flags changed: %X -> %X.",
                    before.configuration(), after.configuration()));
        }
        for (int number = 1; number <= 10; ++number) {
            Entry old = find(before, number);
            Entry now = find(after, number);
            if (old == null && now == null || old != null && old.equals(now)) {
                continue;
            }
            if (old == null) {
                lines.add(head(now) + "new programmed.");
            } else if (now == null) {
                lines.add(head(old) + "cleared.");
            } else if (old.kind() == Entry.Kind.USER_DATA && now.kind() == Entry.Kind.USER_DATA
                    && now.extension() == Entry.Extension.NONE) {
                lines.add(head(old) + "replaced by " + now.data2() + "-" + now.data1());
            } else {
                boolean added = old.extension() != now.extension();
                lines.add(head(old) + (added ? "added by" : "modified:") + extension(old, now,
                        added));
            }
        }
        return lines;
    }

    private static Entry find(Box box, int number) {
        for (Entry e : box.entries()) {
            if (e.number() == number && e.kind() != Entry.Kind.NONE) {
                return e;
            }
        }
        return null;
    }

    private static String head(Entry e) {
        String kind;
        switch (e.kind()) {
            case ENTRY:
                kind = "Entry";
                break;
            case MASTER_ENTRY:
                kind = "Master Entry";
                break;
            case USER_DATA:
                kind = "User Data Entry";
                break;
            default:
                kind = "Unknown entry";
        }
        String contents = e.kind() == Entry.Kind.USER_DATA ? e.data2() + "-" + e.data1()
                : e.firmCode() + ":" + e.userCode();
        return kind + " " + e.number() + " (contents " + contents + ") ";
    }

    private static String extension(Entry old, Entry now, boolean added) {
        switch (now.extension()) {
            case LIMIT_COUNTER:
                return " Limit Counter " + (added ? "" : old.limitCounter().getAsInt() + " -> ")
                        + now.limitCounter().getAsInt() + ".";
            case EXPIRATION_DATE:
                return " Exp. Date " + (added ? "" : expiry(old) + " -> ") + expiry(now);
            default:
                return " Data Entry " + (added ? "" : old.data2() + "-" + old.data1() + " -> ")
                        + now.data2() + "-" + now.data1();
        }
    }

    /** The engine's short expiry text, e.g. "Fr:27Dec31/365" ("---" once passed). */
    private static String expiry(Entry e) {
        LocalDate date = e.expirationDate().orElse(null);
        if (date == null) {
            return "?";
        }
        String day = date.getDayOfWeek().getDisplayName(TextStyle.SHORT, Locale.ENGLISH)
                .substring(0, 2);
        int left = e.daysLeft().orElse(0xFFFF);
        String month = date.getMonth().getDisplayName(TextStyle.SHORT, Locale.ENGLISH);
        return day + (left == 0xFFFF || left <= 999 ? ":" : "")
                + String.format("%02d%s%02d", date.getYear() % 100, month, date.getDayOfMonth())
                + "/" + (left == 0xFFFF ? "---" : Integer.toString(left));
    }
}
