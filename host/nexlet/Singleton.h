// Process-wide objects of the statistics library, made on first use and never freed. Each use
// names a specialisation that the library defines, so every module of the process shares it.
#pragma once

template <class T>
class Singleton {
public:
    // Any thread.
    static T* GetInstance();
};
