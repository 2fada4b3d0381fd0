// Closes a decoder's stream when the decoder returns, on every path.
#pragma once

#include <cstdio>

class CStreamCloser {
public:
    explicit CStreamCloser(FILE* stream) : m_stream(stream) {}
    ~CStreamCloser() { std::fclose(m_stream); }
    CStreamCloser(const CStreamCloser&) = delete;
    CStreamCloser& operator=(const CStreamCloser&) = delete;

private:
    FILE* m_stream;
};
