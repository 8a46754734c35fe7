#include "paritymarkdecoder.h"

namespace {

constexpr char s_mark = char(0xFF);

} // namespace

ParityMarkDecoder::Result ParityMarkDecoder::decode(const QByteArray &raw)
{
    Result result;
    result.data.reserve(raw.size());
    for (const char byte : raw) {
        switch (m_state) {
        case Plain:
            if (byte == s_mark)
                m_state = AfterMark;
            else
                result.data.append(byte);
            break;
        case AfterMark:
            if (byte == '\0') {
                m_state = AfterMarkZero;
                break;
            }
            // 0xFF 0xFF is one 0xFF; the driver never sends 0xFF before any
            // other byte, which is then taken as it stands.
            result.data.append(s_mark);
            if (byte != s_mark)
                result.data.append(byte);
            m_state = Plain;
            break;
        case AfterMarkZero:
            result.data.append(byte);
            ++result.errors;
            m_state = Plain;
            break;
        }
    }
    return result;
}
