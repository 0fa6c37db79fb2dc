package com.mavu.key;

/** The library's texts for the box runtime's last-error codes. */
final class RuntimeErrors {
    private RuntimeErrors() {}

    static String text(int code) {
        switch (code) {
            case 0:
                return "no error reported";
            case 1:
                return "invalid handle (unknown or closed)";
            case 3:
                return "port not found";
            case 4:
                return "invalid parameter (a missing record or buffer, a bad size, flags or page)";
            case 5:
                return "the result does not fit the record";
            case 6:
                return "box not found on the port";
            case 8:
                return "the box did not answer a read";
            case 9:
                return "operation not supported";
            case 10:
                return "entry not found";
            case 11:
                return "query option not known";
            case 12:
                return "box data size outside 1 to 208";
            case 13:
                return "access denied (wrong access value for a protected page)";
            case 15:
                return "no network server";
            case 16:
                return "the simulator's state file cannot be read, parsed or written";
            case 17:
                return "no free entry record";
            case 18:
                return "the entry cannot be programmed";
            case 19:
                return "the box refused the programming request";
            case 20:
                return "memory handle allocation refused";
            case 36:
                return "programming request without a signature";
            default:
                return "runtime error " + code;
        }
    }
}
