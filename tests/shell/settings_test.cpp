// Settings written by one frame and read back by the next, through a settings
// file in a temporary folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QSettings>

#include "FrameFixture.h"
#include "capture/CameraCommand.h"
#include "capture/DeviceList.h"
#include "capture/OrientedRows.h"
#include "shell/CaptureMenus.h"

namespace {

class Settings : public FrameFixture {
protected:
    QString File() const { return Path("settings.ini"); }
};

TEST_F(Settings, WrittenAndReadBackButTheOverlayStartsAfresh) {
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("in") && QDir(m_dir.path()).mkpath("out"));
    // Open from one folder, save into another.
    dialogs.answers.push_back(WritePicture(U("in/a.png")));
    Key(Qt::Key_O, Qt::ControlModifier);
    dialogs.answers.push_back(Path("out/snap.bmp").toStdString());
    Key(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(WaitForSaves(*frame));
    ASSERT_EQ(dialogs.boxes, std::vector<std::string>{"保存しました"});
    Key(Qt::Key_L, Qt::ControlModifier);
    MenuItem(U("左右反転(&M)"))->trigger();
    frame->CaptureChoice().SetChosenSource(QStringLiteral("/dev/video7"));
    frame->Camera().format = OfferedFormat{"image/jpeg", 1280, 720, 30000, 1001};
    frame->setGeometry(40, 50, 500, 420);
    Key(Qt::Key_PageUp);  // opacity, zoom and angle are not remembered
    Key(Qt::Key_Plus);
    Key(Qt::Key_G, Qt::ShiftModifier);  // the grid at an eighth, which is remembered; whether it shows is not
    frame->OnCommand(ID_STENCIL_COLOUR);  // blue line art: the colour is remembered, the look not
    {
        QSettings settings(File(), QSettings::IniFormat);
        frame->SaveSettings(settings);
    }
    frame.reset();

    OverlayStage fresh;
    ScriptedDialogs freshDialogs;
    CMainFrame next(fresh, &freshDialogs, &codecs);
    next.show();
    QSettings settings(File(), QSettings::IniFormat);
    next.LoadSettings(settings);
    EXPECT_TRUE(next.View()->IsLocked());
    EXPECT_EQ(fresh.m_grabCB.m_nOrientation.load(), uint32_t{FrameMirrored});
    EXPECT_TRUE(next.CommandAction(ID_CAMERA_MIRROR)->isChecked());
    EXPECT_FALSE(next.CommandAction(ID_CAMERA_FLIP)->isChecked());
    EXPECT_TRUE(next.CommandAction(ID_OVERLAY_LOCK)->isChecked());
    EXPECT_EQ(next.CaptureChoice().ChosenSource(), QStringLiteral("/dev/video7"));
    ASSERT_TRUE(next.Camera().format.has_value());
    EXPECT_TRUE(SameFormat(*next.Camera().format, OfferedFormat{"image/jpeg", 1280, 720, 30000, 1001}));
    EXPECT_EQ(next.geometry(), QRect(40, 50, 500, 420));
    EXPECT_EQ(fresh.m_byAlpha, 50);
    EXPECT_EQ(fresh.m_fZoom, 1.0f);
    EXPECT_EQ(fresh.m_nGridDivisions, 8);
    EXPECT_FALSE(fresh.m_bGrid);
    EXPECT_EQ(fresh.m_nStencilColour, 1);
    EXPECT_EQ(fresh.m_nPictureLook, PictureLookColour);

    // The dialogs open where the last files were chosen.
    next.OnCommand(ID_PICTURE_OPEN);
    next.OnCommand(ID_SNAPSHOT_SAVE);
    ASSERT_EQ(freshDialogs.requests.size(), 2u);
    EXPECT_EQ(freshDialogs.requests[0].initialFolder, Path("in").toStdString());
    EXPECT_EQ(freshDialogs.requests[1].initialFolder, Path("out").toStdString());
}

TEST_F(Settings, TrackingMethodIsRememberedAndAnythingElseGivesExact) {
    Key(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    {
        QSettings settings(File(), QSettings::IniFormat);
        frame->SaveSettings(settings);
        EXPECT_EQ(settings.value("tracking/method").toString(), QStringLiteral("follow"));
    }
    const std::pair<const char*, int32_t> cases[] = {
        {"follow", TrackingFollow}, {"exact", TrackingExact}, {"sideways", TrackingExact}, {"", TrackingExact}};
    for (const auto& [saved, method] : cases) {
        SCOPED_TRACE(saved);
        QSettings settings(File(), QSettings::IniFormat);
        settings.setValue("tracking/method", QString::fromLatin1(saved));
        stage.m_nTrackingMethod = method == TrackingExact ? TrackingFollow : TrackingExact;  // the other one
        frame->LoadSettings(settings);
        EXPECT_EQ(stage.m_nTrackingMethod, method);
        EXPECT_EQ(MenuItem(U("追従(&F)"))->isChecked(), method == TrackingFollow);
        EXPECT_EQ(MenuItem(U("正確(&E)"))->isChecked(), method == TrackingExact);
    }
}

TEST_F(Settings, NothingRememberedGivesTheFreshStart) {
    stage.m_nTrackingMethod = TrackingFollow;
    QSettings settings(Path("none.ini"), QSettings::IniFormat);
    frame->LoadSettings(settings);
    EXPECT_FALSE(view->IsLocked());
    EXPECT_EQ(stage.m_grabCB.m_nOrientation.load(), 0u);
    EXPECT_TRUE(frame->CaptureChoice().ChosenSource().isEmpty());
    EXPECT_FALSE(frame->Camera().format.has_value());
    EXPECT_EQ(stage.m_nTrackingMethod, TrackingExact);
    frame->OnCommand(ID_PICTURE_OPEN);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.requests[0].initialFolder.empty());
}

}  // namespace
