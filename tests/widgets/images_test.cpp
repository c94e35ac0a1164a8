// The image lists the windows draw from.
#include "platform/widgets/images.h"

#include "../core/testenv.h"

#include <QImage>

TEST(Images, RowStatesAndTreeWithoutAMainWindow)
{
    vrnTestApp();
    ASSERT_GE(MyImages::tree().size(), 2);
    EXPECT_FALSE(MyImages::tree()[kMyTreeNodeImage].isNull());
    EXPECT_FALSE(MyImages::tree()[kMyTreeSelectedImage].isNull());
    QList<QImage> states;
    for (int s = 0; s < 3; ++s) {
        ASSERT_FALSE(MyImages::rowState(s).isNull());
        states << MyImages::rowState(s).pixmap(16, 16).toImage();
    }
    EXPECT_NE(states[0], states[1]);
    EXPECT_NE(states[1], states[2]);
    EXPECT_NE(states[0], states[2]);
    EXPECT_TRUE(MyImages::rowState(3).isNull());
}
