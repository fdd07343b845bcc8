// The target that compiles the tests' shared precompiled header needs one source.
