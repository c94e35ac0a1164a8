#pragma once
// JPEG 2000 (.jp2 file format and .j2k code stream) for QImageReader and
// QImageWriter, on OpenJPEG. Linked statically; call MyUseJp2Plugin() once
// in a program so the linker keeps the plugin.

#include <QImageIOHandler>
#include <QImageIOPlugin>

class TMyJp2Handler : public QImageIOHandler {
public:
    explicit TMyJp2Handler(bool codestream = false) : m_codestream(codestream) {}
    bool canRead() const override;
    bool read(QImage* image) override;
    bool write(const QImage& image) override;
    bool supportsOption(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant& value) override;
    QVariant option(ImageOption option) const override;

    // Which kind the bytes start with: 1 JP2 file, 2 code stream, 0 neither.
    static int sniff(const QByteArray& head);

private:
    bool m_codestream;
    int m_quality = -1;  // -1 or 100: lossless
};

class TMyJp2Plugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "jp2.json")
public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};

void MyUseJp2Plugin();
