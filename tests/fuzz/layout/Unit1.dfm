object Form1: TForm1
  BorderIcons = [biSystemMenu, biMinimize]
  BorderStyle = bsSingle
  Caption = 'Кверлин v1.0 - Home Edition'
  ClientHeight = 290
  ClientWidth = 538
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = [fsBold]
  OldCreateOrder = False
  Position = poScreenCenter
  OnShow = FormShow
  PixelsPerInch = 96
  TextHeight = 13
  object ListBox1: TListBox
    Left = 8
    Top = 20
    Width = 241
    Height = 209
    ItemHeight = 13
    TabOrder = 0
  end
  object Button1: TButton
    Left = 8
    Top = 238
    Width = 75
    Height = 25
    Caption = 'Загрузить'
    TabOrder = 1
    OnClick = Button1Click
  end
  object OpenDialog1: TOpenDialog
    DefaultExt = '*.txt'
    Filter = 'Текстовый документ|*.txt'
    Options = [ofHideReadOnly, ofEnableSizing]
  end
  object ListBox2: TListBox
    Left = 288
    Top = 20
    Width = 241
    Height = 209
    ItemHeight = 13
    Sorted = True
    TabOrder = 2
  end
  object Button2: TButton
    Left = 256
    Top = 116
    Width = 25
    Height = 25
    AccessibleName = 'Копировать по алфавиту'
    AccessibleDescription = 'Копирует строки левого списка в правый и ставит их по алфавиту'
    Caption = '>>'
    TabOrder = 3
    OnClick = Button2Click
  end
  object Button3: TButton
    Left = 456
    Top = 238
    Width = 75
    Height = 25
    Caption = 'Сохранить'
    TabOrder = 4
    OnClick = Button3Click
  end
  object SaveDialog1: TSaveDialog
    DefaultExt = '*.txt'
    Filter = 'Текстовый документ|*.txt'
    Options = [ofHideReadOnly, ofEnableSizing]
  end
  object Button4: TButton
    Left = 288
    Top = 238
    Width = 75
    Height = 25
    Caption = 'Выход'
    TabOrder = 5
    OnClick = Button4Click
  end
  object Label1: TLabel
    Left = 8
    Top = 4
    Width = 129
    Height = 13
    Caption = 'Оригинальный текст:'
    FocusControl = ListBox1
  end
  object Label2: TLabel
    Left = 288
    Top = 4
    Width = 118
    Height = 13
    Caption = 'Текст по алфавиту:'
    FocusControl = ListBox2
  end
  object Button5: TButton
    Left = 176
    Top = 238
    Width = 75
    Height = 25
    Caption = 'Автор'
    TabOrder = 6
    OnClick = Button5Click
  end
  object StatusBar1: TStatusBar
    Left = 0
    Top = 271
    Width = 538
    Height = 19
    Align = alBottom
    Hint = 'Заходите на example.org. Здесь вы найдете много полезной информации и программ.'
    Panels = <>
    SimplePanel = False
    UseSystemFont = True
  end
end
