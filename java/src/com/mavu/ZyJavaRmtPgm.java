package com.mavu;

/**
 * Remote programming of MavuBox devices by the library's own engine.
 *
 * <p>{@link #CreateRemoteContext} reads the contents of a list of boxes (each named by its
 * serial record and the port it is connected to) and writes them as a context file.
 * {@link #ExecuteRemoteUpdate} reads an update file, programs each listed box with its section
 * and verifies the result. Both report through one process-wide last error, read with
 * {@link #GetLastError()} and {@link #GetLastErrorText(StringBuffer)}. The methods never throw.
 */
public class ZyJavaRmtPgm {
    static {
        ZyJavaApi.ensureLoaded();
    }

    /** A remote-programming object; all of them share the one last error. */
    public ZyJavaRmtPgm() {}

    /**
     * Writes the context file {@code strContextFile} for the boxes {@code azybsr[i]} on the
     * ports {@code astrPorts[i]}, appending to an existing file when {@code bAppend} is true.
     *
     * @param strContextFile the context file to write
     * @param azybsr the boxes' serial records
     * @param astrPorts the port of each box, in the same order
     * @param bAppend true to append to an existing context file
     * @return the total size of the records written, or 0 on failure
     */
    public native int CreateRemoteContext(String strContextFile, ZyJavaApi.ZYBSERIAL[] azybsr,
                                          String[] astrPorts, boolean bAppend);

    /**
     * Programs the boxes {@code azybsr[i]} on the ports {@code astrPorts[i]} from the update
     * file {@code strUpdateFile}.
     *
     * @param strUpdateFile the update file to read
     * @param azybsr the boxes' serial records
     * @param astrPorts the port of each box, in the same order
     * @return the number of boxes updated
     */
    public native int ExecuteRemoteUpdate(String strUpdateFile, ZyJavaApi.ZYBSERIAL[] azybsr,
                                          String[] astrPorts);

    /**
     * The code of the last remote-programming failure.
     *
     * @return the code, 0 when the last call succeeded
     */
    public native int GetLastError();

    /**
     * Appends the last error's text to {@code sbText}.
     *
     * @param sbText receives the text
     * @return the text's length
     */
    public native int GetLastErrorText(StringBuffer sbText);
}
