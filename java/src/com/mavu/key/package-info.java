/**
 * The box API as Java values: a {@link com.mavu.key.KeyRuntime} that opens a box subsystem and
 * releases what it opened, immutable {@link com.mavu.key.Port}, {@link com.mavu.key.Box},
 * {@link com.mavu.key.Entry} and {@link com.mavu.key.MemoryPage} values, remote programming
 * with a {@link com.mavu.key.UpdateResult}, and one unchecked
 * {@link com.mavu.key.MavuKeyException} for every failure.
 *
 * <p>Built only on the natives of {@link com.mavu.ZyJavaApi} and {@link com.mavu.ZyJavaRmtPgm}:
 *
 * <pre>{@code
 * try (KeyRuntime runtime = KeyRuntime.open()) {
 *     for (Port port : runtime.ports()) {
 *         for (BoxId id : port.boxes()) {
 *             Box box = runtime.box(id);
 *             System.out.println(id + ": counter " + box.programCount());
 *         }
 *     }
 * }
 * }</pre>
 */
package com.mavu.key;
