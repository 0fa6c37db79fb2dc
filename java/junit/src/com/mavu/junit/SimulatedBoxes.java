package com.mavu.junit;

import java.lang.annotation.Documented;
import java.lang.annotation.ElementType;
import java.lang.annotation.Inherited;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.parallel.ResourceLock;

/**
 * Gives each test of a class (or one test method) simulated boxes of its own: before the test
 * the simulator's state file is replaced by the fixture, and a {@link SimulatorState}
 * parameter reads what the test left.
 *
 * <p>The fixture is a state file in the simulator's JSON form, named by {@link #value()} as a
 * class-path resource (relative to the test class, or absolute with a leading {@code /}); with
 * no value the test starts from a state without ports and may load one built in code with
 * {@link SimulatorState#load(SimFixture)}. An annotation on the method wins over the class's.
 *
 * <p>One state file serves a JVM (the library reads {@code com.mavu.simfile} once, when it is
 * loaded), so every test that uses the annotation holds JUnit's resource lock
 * {@value SimulatorExtension#STATE_FILE_LOCK}: with parallel execution on, these tests run one
 * at a time while the others go on in parallel.
 */
@Documented
@Inherited
@Retention(RetentionPolicy.RUNTIME)
@Target({ElementType.TYPE, ElementType.METHOD})
@ExtendWith(SimulatorExtension.class)
@ResourceLock(SimulatorExtension.STATE_FILE_LOCK)
public @interface SimulatedBoxes {
    /**
     * The fixture's class-path resource, or empty for a state without ports.
     *
     * @return the resource name
     */
    String value() default "";
}
