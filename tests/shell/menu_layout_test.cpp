// The menus as the user meets them: every popup's items in their order with
// the separators, each item's keys and whether it shows a check mark, and
// the frame's items in the view's context menu. Items added later may sit
// among them: only the items listed here are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FrameFixture.h"

namespace {

// "text = keys" for an item ("[ ] " before one that shows a state), "—" for
// a separator, "text >" for a menu under it.
QStringList Layout(const QMenu* menu) {
    QStringList items;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator()) {
            items << QStringLiteral("—");
        } else if (a->menu() != nullptr) {
            items << a->text() + QStringLiteral(" >");
        } else {
            const QString keys = QKeySequence::listToString(a->shortcuts(), QKeySequence::PortableText);
            items << (a->isCheckable() ? QStringLiteral("[ ] ") : QString()) + a->text() + QStringLiteral(" = ") + keys;
        }
    }
    return items;
}

// As UTF-8, which a failure prints readably.
std::vector<std::string> Utf8(const QStringList& texts) {
    std::vector<std::string> out;
    for (const QString& t : texts) out.push_back(t.toStdString());
    return out;
}
using Texts = std::vector<std::string>;

// The entries of `seen` that `known` lists, with the separators between
// them (one where several meet, none at either end).
Texts Known(const QStringList& seen, const Texts& known) {
    Texts out;
    for (const std::string& e : Utf8(seen)) {
        const bool separator = e == "—";
        if (!separator && std::ranges::find(known, e) == known.end()) continue;
        if (separator && (out.empty() || out.back() == "—")) continue;
        out.push_back(e);
    }
    if (!out.empty() && out.back() == "—") out.pop_back();
    return out;
}

using MenuLayout = FrameFixture;

TEST_F(MenuLayout, EveryPopupHasItsItemsInOrderWithTheirKeysAndMarks) {
    const std::pair<const char*, Texts> popups[] = {
        {"ファイル(&F)",
         Texts{"画像保存(&S) = Ctrl+S", "[ ] きれいな出力で保存(&N) = ", "[ ] 確認なしで保存(&A) = ", "—",
               "[ ] 録画(&R) = Ctrl+Shift+R", "タイムラプス(&T) >", "録画の形式(&M) >", "録画の保存先(&D)... = ", "—",
               "[ ] 仮想カメラ(&V) = ", "[ ] 出力を画面の大きさに(&W) = ", "仮想カメラの出力先(&O) >", "—",
               "アプリケーションの終了(&X) = Ctrl+Q"}},
        {"編集(&E)", Texts{"コピー(&C) = Ctrl+C; Ctrl+Ins", "貼り付け(&P) = Ctrl+V; Shift+Ins"}},
        {"入力(&I)", Texts{"カメラ(&C) = F5", "—", "画像(&P) = Ctrl+O", "[ ] 画像の左右反転(&R) = Ctrl+Alt+M",
                           "[ ] 画像の上下反転(&D) = Ctrl+Alt+Shift+M", "—", "カメラ選択(&D) >", "形式(&F) >",
                           "[ ] 左右反転(&M) = Ctrl+M", "[ ] 上下反転(&U) = Ctrl+Shift+M"}},
        {"オプション(&O)", Texts{"[ ] 追跡(&T) = Ctrl+T", "[ ] 正確(&E) = Ctrl+Shift+E", "[ ] 追従(&F) = Ctrl+Shift+F",
                                 "—", "[ ] 重ね画像を固定(&L) = Ctrl+L", "—", "[ ] 前回の続きから(&R) = "}},
        {"表示(&V)", Texts{"[ ] 重ね画像(&O) = Ctrl+H", "リセット(&R) = Ctrl+R", "—", "[ ] グリッド(&G) = G",
                           "グリッドの間隔(&I) = Shift+G", "—", "[ ] 線画(&N) = L", "[ ] グレー表示(&Y) = Shift+L",
                           "線画の色(&K) = ", "—", "[ ] 遠近補正(&P) = P", "遠近補正の解除(&W) = ",
                           "[ ] ハンドルを強調(&E) = E", "—", "[ ] 一時停止(&Z) = Space", "[ ] 全画面表示(&U) = F11"}},
        {"ヘルプ(&H)", Texts{"バージョン情報(&A)... = F1"}},
    };
    const QList<QAction*> bar = frame->menuWidget()->actions();
    ASSERT_EQ(bar.size(), static_cast<qsizetype>(std::size(popups)));
    for (qsizetype i = 0; i < bar.size(); ++i) {
        EXPECT_EQ(bar[i]->text(), U(popups[i].first));
        EXPECT_EQ(Known(Layout(bar[i]->menu()), popups[i].second), popups[i].second) << popups[i].first;
    }
}

TEST_F(MenuLayout, TheContextMenuHasTheFramesItemsBeforeItsLast) {
    const Texts items{"カメラ",
                      "画像",
                      "[x] 重ね画像表示・非表示",
                      "パラメータ　リセット",
                      "[ ] 追跡",
                      "画像保存",
                      "[ ] 全画面表示(&U)",
                      "[ ] 一時停止(&Z)",
                      "[ ] グリッド(&G)",
                      "[ ] 線画(&N)",
                      "[ ] 遠近補正(&P)",
                      "遠近補正の解除(&W)",
                      "[ ] 重ね画像を固定(&L)",
                      "[x] 正確(&E)",
                      "[ ] 追従(&F)",
                      "[ ] 画像の左右反転(&R)",
                      "[ ] 画像の上下反転(&D)",
                      "カメラ選択(&D)",
                      "形式(&F)",
                      "[ ] 左右反転(&M)",
                      "[ ] 上下反転(&U)",
                      "[ ] 録画(&R)",
                      "[ ] 仮想カメラ(&V)",
                      "[ ] ハンドルを強調(&E)",
                      "終了"};
    EXPECT_EQ(Known(ContextMenu({10, 10}, QString()), items), items);
}

}  // namespace
