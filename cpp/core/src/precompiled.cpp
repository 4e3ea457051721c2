// precompiled.cpp: the translation unit that the modules' shared precompiled header is made
// from (CMakeLists.txt, FRAMELOOM_PCH); the header itself is all it has.
