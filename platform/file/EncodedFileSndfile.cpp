// Compressed files through libsndfile, over the RIFF functions' own file access so that the
// file is opened, locked and written (and fails on a full disk) exactly as a WAVE file is.

#include "platform/file/EncodedFile.h"

#include "platform/file/CFile.h"
#include "platform/file/CommentPlaceholder.h"
#include "platform/file/Mmio.h"
#include "platform/file/MmioNative.h"
#include "platform/file/Resampler.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace native = corv::file_detail::mmio;

namespace {

int SndfileFormat(OutputFormat format)
{
    switch (format) {
    case OutputFormat::Flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case OutputFormat::Opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case OutputFormat::Vorbis: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case OutputFormat::Mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case OutputFormat::Wave: break;
    }
    return 0;
}

}  // namespace

struct CEncodedFile::Impl {
    native::Native file{};
    SNDFILE* sf = nullptr;
    WORD channels = 2;
    bool failed = false;  // a write of the file fell short: the encoder's output is incomplete
    // Opus only: the sound resampled to 48 kHz, which libsndfile's Opus writer needs.
    std::unique_ptr<CResampler48k> resampler;
    bool floatOnly = false;  // MP3: the sound goes in as floats (see Write)
    std::vector<float> floats;  // the piece of sound on its way to the encoder as floats
    OutputFormat format = OutputFormat::Flac;
    DWORD rate = 44100;  // the rate the file says its sound has, which chapter times count in
    // The marks' chapter comments, written in place of a placeholder once the file is finished.
    std::vector<std::string> chapters;

    // Hands the sound in floats to the encoder. False when it or the file failed.
    bool WriteFloats()
    {
        const sf_count_t frames = static_cast<sf_count_t>(floats.size() / channels);
        const sf_count_t done = frames ? sf_writef_float(sf, floats.data(), frames) : 0;
        floats.clear();
        return done == frames && !failed && sf_error(sf) == SF_ERR_NO_ERROR;
    }

    static sf_count_t Length(void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const long long at = native::Seek(self->file, 0, SEEK_CUR);
        const long long end = native::Seek(self->file, 0, SEEK_END);
        native::Seek(self->file, at, SEEK_SET);
        return end;
    }
    static sf_count_t SeekTo(sf_count_t offset, int whence, void* user)
    {
        return native::Seek(static_cast<Impl*>(user)->file, offset, whence);
    }
    static sf_count_t ReadSome(void* ptr, sf_count_t count, void* user)
    {
        const long n = native::Read(static_cast<Impl*>(user)->file, static_cast<char*>(ptr),
                                    static_cast<std::size_t>(count));
        return n < 0 ? 0 : n;
    }
    static sf_count_t WriteSome(const void* ptr, sf_count_t count, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        const long n = native::Append(self->file, static_cast<const char*>(ptr), static_cast<std::size_t>(count));
        if (n != count)
            self->failed = true;
        return n < 0 ? 0 : n;
    }
    static sf_count_t Tell(void* user) { return native::Seek(static_cast<Impl*>(user)->file, 0, SEEK_CUR); }
};

CEncodedFile::CEncodedFile() = default;

CEncodedFile::~CEncodedFile()
{
    if (m_impl) {
        if (m_impl->sf)
            sf_close(m_impl->sf);
        native::Close(m_impl->file);
    }
}

bool CEncodedFile::IsAvailable(OutputFormat format)
{
    if (format == OutputFormat::Wave)
        return false;
    SF_INFO info{};
    info.samplerate = format == OutputFormat::Opus ? 48000 : 44100;
    info.channels = 2;
    info.format = SndfileFormat(format);
    return sf_format_check(&info) != 0;
}

BOOL CEncodedFile::Open(const char* path, OutputFormat format, DWORD nSamplesPerSec, WORD nChannels,
                        MMRESULT* error)
{
    auto fail = [error](MMRESULT why) {
        if (error)
            *error = why;
        return FALSE;
    };
    if (m_impl || !path || !*path || !IsAvailable(format) || nChannels == 0)
        return fail(MMSYSERR_INVALPARAM);
    auto impl = std::make_unique<Impl>();
    MMRESULT why = MMSYSERR_NOERROR;
    // Read and write: the FLAC encoder reads back its header to finish it.
    if (!native::Open(path, native::Access::readWrite, true, impl->file, why))
        return fail(why);
    SF_INFO info{};
    // Opus codes at 48 kHz: the sound is resampled on its way in, and the file says it was
    // 44.1 kHz, at which decoders give it back.
    const bool resample = format == OutputFormat::Opus && nSamplesPerSec != 48000;
    if (resample && nSamplesPerSec != 44100)
        return fail(MMSYSERR_INVALPARAM);
    info.samplerate = resample ? 48000 : static_cast<int>(nSamplesPerSec);
    info.channels = nChannels;
    info.format = SndfileFormat(format);
    SF_VIRTUAL_IO io{&Impl::Length, &Impl::SeekTo, &Impl::ReadSome, &Impl::WriteSome, &Impl::Tell};
    impl->sf = sf_open_virtual(&io, SFM_WRITE, &info, impl.get());
    if (!impl->sf) {
        native::Close(impl->file);
        return fail(MMIOERR_CANNOTWRITE);
    }
    impl->channels = nChannels;
    impl->format = format;
    impl->rate = nSamplesPerSec;
    // libsndfile's compression level, 0 (best) to 1 (smallest), for each format.
    double level = -1;
    switch (format) {
    case OutputFormat::Vorbis:
        // Quality 0.5 of libvorbis' 0..1 scale (oggenc -q 5): libsndfile's level is its inverse.
        level = 0.5;
        break;
    case OutputFormat::Opus: {
        // About 128 kbit/s: the level runs linearly from 510 kbit/s down to 6 kbit/s.
        level = 1.0 - (128.0 - 6.0) / (510.0 - 6.0);
        int original = static_cast<int>(nSamplesPerSec);
        sf_command(impl->sf, SFC_SET_ORIGINAL_SAMPLERATE, &original, sizeof original);
        break;
    }
    case OutputFormat::Mp3: {
        // 192 kbit/s, constant: the level runs from 320 kbit/s down to 32 in the standard's steps.
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(impl->sf, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        level = 0.4;
        impl->floatOnly = true;
        break;
    }
    case OutputFormat::Flac:
    case OutputFormat::Wave: break;
    }
    if (level >= 0)
        sf_command(impl->sf, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    if (resample)
        impl->resampler = std::make_unique<CResampler48k>(nChannels);
    m_impl = std::move(impl);
    if (error)
        *error = MMSYSERR_NOERROR;
    return TRUE;
}

bool CEncodedFile::IsOpen() const { return m_impl != nullptr; }

void CEncodedFile::SetTags(const char* title, const char* date, const char* encoder)
{
    if (!m_impl)
        return;
    // MP3's tags are written as ISO 8859-1 by libsndfile, but the title is UTF-8: one that is
    // not plain ASCII would come out garbled, so it is left out.
    auto ascii = [](const char* text) {
        for (; *text; ++text)
            if (static_cast<unsigned char>(*text) >= 0x80)
                return false;
        return true;
    };
    if (title && *title && (m_impl->format != OutputFormat::Mp3 || ascii(title)))
        sf_set_string(m_impl->sf, SF_STR_TITLE, title);
    if (date && *date)
        sf_set_string(m_impl->sf, SF_STR_DATE, date);
    if (encoder && *encoder)
        sf_set_string(m_impl->sf, SF_STR_SOFTWARE, encoder);
}

void CEncodedFile::SetMarks(const std::vector<SoundMark>& marks)
{
    // libsndfile writes only a fixed set of keys: the chapters go in as a comment of the same
    // length, replaced once the file is finished. MP3's tags have no such comments.
    if (!m_impl || marks.empty() || m_impl->format == OutputFormat::Mp3)
        return;
    m_impl->chapters = ChapterComments(marks, m_impl->rate);
    // libsndfile 1.2 drops Opus comments of more than about 50 000 bytes altogether (its
    // comment header goes into one Ogg page): past a bound, the chapters keep their moments
    // and are named by their numbers, which 999 marks fit into.
    constexpr std::size_t kOpusCommentBytes = 48000;
    std::size_t bytes = 0;
    for (const std::string& comment : m_impl->chapters)
        bytes += 4 + comment.size();
    if (m_impl->format == OutputFormat::Opus && bytes > kOpusCommentBytes) {
        std::vector<SoundMark> numbered = marks;
        for (SoundMark& mark : numbered)
            mark.strText.clear();
        m_impl->chapters = ChapterComments(numbered, m_impl->rate);
    }
    const std::string placeholder = corv::file_detail::CommentPlaceholder(m_impl->chapters);
    if (sf_set_string(m_impl->sf, SF_STR_COMMENT, placeholder.c_str()) != 0)
        m_impl->chapters.clear();
}

LONG CEncodedFile::Write(const void* data, LONG count)
{
    if (!m_impl || count < 0 || (!data && count != 0))
        return -1;
    const sf_count_t frames = count / (2 * m_impl->channels);
    if (frames == 0)
        return 0;
    if (m_impl->resampler) {
        m_impl->resampler->Push(static_cast<const std::int16_t*>(data), static_cast<std::size_t>(frames),
                                m_impl->floats);
        return m_impl->WriteFloats() ? static_cast<LONG>(frames * 2 * m_impl->channels) : -1;
    }
    if (m_impl->floatOnly) {
        // libsndfile 1.2's MP3 writer copies only half of each piece of 16-bit stereo samples
        // (a count of samples taken for bytes) and encodes noise for the rest; its float path
        // copies whole pieces.
        const auto* samples = static_cast<const std::int16_t*>(data);
        m_impl->floats.resize(static_cast<std::size_t>(frames) * m_impl->channels);
        for (std::size_t i = 0; i < m_impl->floats.size(); ++i)
            m_impl->floats[i] = static_cast<float>(samples[i]) / 32768.0f;
        return m_impl->WriteFloats() ? static_cast<LONG>(frames * 2 * m_impl->channels) : -1;
    }
    const sf_count_t done = sf_writef_short(m_impl->sf, static_cast<const short*>(data), frames);
    if (done != frames || m_impl->failed || sf_error(m_impl->sf) != SF_ERR_NO_ERROR)
        return -1;
    return static_cast<LONG>(frames * 2 * m_impl->channels);
}

LONG CEncodedFile::WriteFromFile(CFile& file, LONG count)
{
    if (!m_impl || count < 0)
        return -1;
    // Whole frames of 16-bit samples, read into storage aligned for them.
    static_assert(sizeof(short) == 2);
    short buffer[8192];
    LONG done = 0;
    while (done < count) {
        const UINT want = static_cast<UINT>(std::min<LONG>(count - done, static_cast<LONG>(sizeof buffer)));
        const UINT got = file.Read(buffer, want);
        if (got == 0)
            break;
        if (Write(buffer, static_cast<LONG>(got)) < 0)
            return -1;
        done += static_cast<LONG>(got);
    }
    return done;
}

BOOL CEncodedFile::Close()
{
    if (!m_impl)
        return FALSE;
    bool rest = true;
    if (m_impl->resampler) {
        m_impl->resampler->Finish(m_impl->floats);
        rest = m_impl->WriteFloats();
    }
    const int closed = sf_close(m_impl->sf);
    m_impl->sf = nullptr;
    bool ok = rest && closed == 0 && !m_impl->failed;
    if (ok && !m_impl->chapters.empty())
        ok = corv::file_detail::ReplaceCommentPlaceholder(m_impl->file, m_impl->chapters);
    const bool fileClosed = native::Close(m_impl->file);
    m_impl.reset();
    return ok && fileClosed;
}
