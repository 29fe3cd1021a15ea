interface Props {
  isOpen: boolean;
  onClose: () => void;
}

/** The placeholders of the file-name template, in the order the help lists them. */
const TEMPLATE_PLACEHOLDERS: [string, string][] = [
  ["{original}", "元のファイル名"],
  ["{colors}", "色数"],
  ["{grid}", "グリッドサイズ（手動指定または自動検出）"],
  ["{scale}", "倍率"],
];

/** A note inside a definition stands a little apart from the text above it. */
const DEFINITION_NOTE = { marginTop: 8 };

/** The usage help. Only the darkened area around it and "×" close it. */
export default function HelpDialog({ isOpen, onClose }: Props) {
  if (!isOpen) return null;
  return (
    <div className="dialog-overlay" onClick={onClose}>
      <div className="help-dialog" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <div className="help-dialog-header">
          <h2 className="help-dialog-title">Tessary の使い方</h2>
          <button type="button" className="help-dialog-close" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="help-dialog-content">
          <section className="help-section">
            <h3>概要</h3>
            <p>
              画像をドット絵風の画像に変換するアプリケーションです。指定した色数まで減色することで、ドット絵らしい見た目に仕上げます。
            </p>
          </section>

          <section className="help-section">
            <h3>ファイル選択モード</h3>
            <p>個別に選んだ画像ファイルを変換するモードです。</p>
            <ol>
              <li>左側のドロップゾーンに画像をドラッグ＆ドロップするか、クリックしてファイルを選択します</li>
              <li>追加した画像は右側の一覧に表示されます</li>
              <li>不要な画像はクリックすると一覧から削除できます</li>
            </ol>
          </section>

          <section className="help-section">
            <h3>一括バッチモード</h3>
            <p>
              複数のフォルダをまとめて処理するモードです。選択したフォルダ以下を検索し、PNG・JPEG
              画像を含むフォルダだけが対象になります。出力先にはフォルダ構成がそのまま保たれます。
            </p>
            <ol>
              <li>親フォルダを選択すると、その中のサブフォルダが一覧表示されます</li>
              <li>変換したいフォルダにチェックを入れます</li>
              <li>チェックしたフォルダ内のすべての画像が一括で変換されます</li>
            </ol>
            <p className="help-note">
              「.」と表示される行は、選択した親フォルダ自体を表します。親フォルダの直下に画像がある場合に表示されます。
            </p>
          </section>

          <section className="help-section">
            <h3>カラーパレット</h3>
            <p>
              パレットを選ぶと、変換に使う色をそのパレットの色に固定できます。「パレットなし（自動生成）」を選ぶと、画像から適した色を自動で抽出します。
            </p>
            <dl>
              <dt>内蔵パレット</dt>
              <dd>
                レトロゲーム風やパステル調など、33種類のパレットを内蔵しています。編集するとコピーが作られ、ユーザーパレットとして保存されます。
              </dd>
              <dt>ユーザーパレット</dt>
              <dd>
                自分で作成したパレットや、.pal
                ファイルから読み込んだパレットです。パレット管理で色の追加・削除・並べ替えができます。
              </dd>
              <dt>パレット管理</dt>
              <dd>
                パレット一覧の「パレット管理」ボタンから開きます。ドラッグ＆ドロップでパレットの並び順を変えられ、パレットを
                JASC-PAL 形式の .pal ファイルとしてエクスポートできます。
              </dd>
            </dl>
          </section>

          <section className="help-section">
            <h3>設定項目</h3>
            <dl>
              <dt>色数</dt>
              <dd>自動生成で使う色の数です（1〜256色）。パレットを選択しているときは無効になります。</dd>
              <dt>グリッドサイズ</dt>
              <dd>
                「自動検出」または手動で指定します。元の画像の 1 ドットが何ピクセルで描かれているかを表します。
                <p className="help-note" style={DEFINITION_NOTE}>
                  例: 4px を指定すると 4×4 ピクセルを 1 ドットとして扱い、解像度は 1/4 になります。
                </p>
                <p className="help-note" style={DEFINITION_NOTE}>
                  自動検出では画像ごとに異なるサイズが検出されることがあります。解像度を揃えたいときは手動で指定してください。
                </p>
              </dd>
              <dt>出力拡大倍率</dt>
              <dd>
                変換後の画像を拡大する倍率です（1x〜16x）。
                <p className="help-note" style={DEFINITION_NOTE}>
                  グリッドサイズと同じ倍率にすると、元の画像の解像度に戻ります（例: 4px と 4x）。
                </p>
              </dd>
              <dt>拡大のみ</dt>
              <dd>
                ドット絵化の処理（減色とグリッド）を行わず、入力画像を指定した倍率でニアレストネイバー法により拡大するだけにします。既存のドット絵を劣化させずに拡大したいときに使います。
              </dd>
              <dt>ファイル名テンプレート</dt>
              <dd>
                出力ファイル名のパターンです。次の変数が使えます。
                <ul>
                  {TEMPLATE_PLACEHOLDERS.map(([code, meaning]) => (
                    <li key={code}>
                      <code>{code}</code> - {meaning}
                    </li>
                  ))}
                </ul>
              </dd>
              <dt>保存先フォルダ</dt>
              <dd>変換した画像を保存するフォルダです。</dd>
            </dl>
          </section>

          <section className="help-section">
            <h3>変換の実行</h3>
            <ol>
              <li>画像を追加して保存先フォルダを設定し、変換ボタンをクリックします</li>
              <li>変換中は一時停止やキャンセルができます</li>
              <li>変換が終わったら「フォルダを開く」で保存先フォルダを表示できます</li>
            </ol>
          </section>

          <section className="help-section">
            <h3>注意事項</h3>
            <ul>
              <li>読み込めるのは PNG と JPEG の画像だけです</li>
              <li>1 ファイルの大きさは最大 20MB です</li>
              <li>出力ファイルは PNG 形式で保存されます</li>
              <li>保存先に同じ名前のファイルがあるときは上書きせず、(1)、(2) などを付けた名前で保存します</li>
            </ul>
          </section>

          <p className="help-version">Tessary v1.0.0</p>
        </div>
      </div>
    </div>
  );
}
